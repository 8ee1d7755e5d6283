import java.io.ByteArrayOutputStream;
import java.lang.management.ManagementFactory;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;

// Stands in for the game client in the launch tests. It records its working folder, its
// start time in clock ticks, its command line exactly as the system shows it to anyone
// (/proc/self/cmdline), the arguments as the JVM took them (options, class path, program
// arguments, turned back into the bytes they came from) and the files its descriptors
// lead to. Then it writes one line to standard error and exits with the code and after
// the delay that "client-behaviour.txt" beside the jar gives for its username; a
// negative code means "killed by that signal", and the code "crash" makes the JVM
// itself crash, as a fault in the game's native code would.
public final class TestClient {
    public static final String ERROR_LINE = "test client error line";

    public static void main(String[] args) throws Exception {
        Path folder = Paths.get(TestClient.class.getProtectionDomain().getCodeSource().getLocation().toURI())
                .getParent();
        long pid = ProcessHandle.current().pid();
        long startTicks = startTicks();
        Path runs = Files.createDirectories(folder.resolve("runs"));
        ByteArrayOutputStream record = new ByteArrayOutputStream();
        record.write((System.getProperty("user.dir") + "\n" + startTicks + "\n").getBytes(StandardCharsets.UTF_8));
        byte[] commandLine = Files.readAllBytes(Paths.get("/proc/self/cmdline"));
        writeCount(record, countNuls(commandLine));
        record.write(commandLine);
        writeList(record, ManagementFactory.getRuntimeMXBean().getInputArguments());
        writeList(record, List.of(System.getProperty("java.class.path")));
        writeList(record, List.of(args));
        writeList(record, openFiles());
        publish(runs, pid + ".run", record.toByteArray());

        System.err.print(ERROR_LINE + "\n");
        System.err.flush();

        long[] behaviour = behaviour(folder.resolve("client-behaviour.txt"), username(args));
        long ageMs = uptimeMs() - startTicks * 10;
        if (behaviour[1] > ageMs) Thread.sleep(behaviour[1] - ageMs);
        publish(runs, pid + ".exit", new byte[0]);
        if (behaviour[0] == CRASH) crash();
        if (behaviour[0] < 0) {
            new ProcessBuilder("kill", "-" + (-behaviour[0]), String.valueOf(pid)).inheritIO().start().waitFor();
            Thread.sleep(60_000);
        }
        System.exit((int) behaviour[0]);
    }

    private static final long CRASH = Long.MIN_VALUE;

    // A write to address 0 from inside the JVM, which its signal handler reports as a
    // crash of its own: the error report and the dump follow as for any native fault.
    private static void crash() throws Exception {
        java.lang.reflect.Field field = sun.misc.Unsafe.class.getDeclaredField("theUnsafe");
        field.setAccessible(true);
        ((sun.misc.Unsafe) field.get(null)).putAddress(0, 0);
    }

    // The JVM decoded what it was given with the platform's file-name charset; encoding
    // with the same charset gives the bytes back.
    private static final Charset PLATFORM = Charset.forName(System.getProperty("sun.jnu.encoding"));

    private static void writeCount(ByteArrayOutputStream record, int count) throws Exception {
        record.write((count + "\n").getBytes(StandardCharsets.US_ASCII));
    }

    private static void writeList(ByteArrayOutputStream record, List<String> entries) throws Exception {
        writeCount(record, entries.size());
        for (String entry : entries) {
            record.write(entry.getBytes(PLATFORM));
            record.write(0);
        }
    }

    private static int countNuls(byte[] bytes) {
        int count = 0;
        for (byte b : bytes)
            if (b == 0) count++;
        return count;
    }

    private static List<String> openFiles() throws Exception {
        List<String> targets = new ArrayList<>();
        List<Path> entries;
        try (Stream<Path> listing = Files.list(Paths.get("/proc/self/fd"))) {
            entries = listing.collect(Collectors.toList());
        }
        for (Path entry : entries) {
            try {
                targets.add(Files.readSymbolicLink(entry).toString());
            } catch (Exception closedMeanwhile) {
            }
        }
        return targets;
    }

    private static void publish(Path runs, String name, byte[] content) throws Exception {
        Path temporary = runs.resolve(name + ".tmp");
        Files.write(temporary, content);
        Files.move(temporary, runs.resolve(name), StandardCopyOption.ATOMIC_MOVE);
    }

    private static String username(String[] args) {
        for (String arg : args)
            if (arg.startsWith("-username:")) return arg.substring("-username:".length());
        return "";
    }

    // Lines "username<TAB>exit code<TAB>delay in ms after the process start"; "*" matches anyone.
    private static long[] behaviour(Path file, String username) throws Exception {
        long[] fallback = {0, 0};
        if (!Files.exists(file)) return fallback;
        List<String> lines = Files.readAllLines(file, StandardCharsets.UTF_8);
        for (String line : lines) {
            String[] parts = line.split("\t");
            if (parts.length != 3) continue;
            long code = parts[1].equals("crash") ? CRASH : Long.parseLong(parts[1]);
            long[] values = {code, Long.parseLong(parts[2])};
            if (parts[0].equals(username)) return values;
            if (parts[0].equals("*")) fallback = values;
        }
        return fallback;
    }

    // Field 22 of /proc/self/stat: the start time in clock ticks since boot.
    private static long startTicks() throws Exception {
        String stat = new String(Files.readAllBytes(Paths.get("/proc/self/stat")), StandardCharsets.US_ASCII);
        String[] fields = stat.substring(stat.lastIndexOf(')') + 2).split(" ");
        return Long.parseLong(fields[19]);
    }

    private static long uptimeMs() throws Exception {
        String uptime = new String(Files.readAllBytes(Paths.get("/proc/uptime")), StandardCharsets.US_ASCII);
        return (long) (Double.parseDouble(uptime.split(" ")[0]) * 1000);
    }
}
