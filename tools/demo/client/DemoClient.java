import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.time.Instant;
import java.util.ArrayList;
import java.util.List;

/**
 * A stand-in game client for demonstrations: it reports how it was started and
 * which character logged in, then stays up for a while like a game would. It
 * appends its report to "demo-client.log" in its working folder, which the
 * launcher sets to its own data folder.
 */
public final class DemoClient {
    public static void main(String[] args) throws IOException, InterruptedException {
        String user = "";
        List<String> shown = new ArrayList<>();
        for (String arg : args) {
            if (arg.startsWith("-username:")) {
                user = arg.substring("-username:".length());
            }
            // The password arrives on the command line but is never repeated anywhere.
            shown.add(arg.startsWith("-password:") ? "-password:********" : arg);
        }
        String report = Instant.now() + " Morvane demo client started for \"" + user + "\" with "
                + args.length + " arguments: " + String.join(" ", shown) + System.lineSeparator();
        System.err.print(report);
        Files.write(Paths.get("demo-client.log"), report.getBytes(StandardCharsets.UTF_8),
                java.nio.file.StandardOpenOption.CREATE, java.nio.file.StandardOpenOption.APPEND);
        Thread.sleep(Long.getLong("demo.lifetime.ms", 30000L));
    }
}
