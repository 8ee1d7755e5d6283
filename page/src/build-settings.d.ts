// Written into the script by the page build (vite.config.ts), from the CMake settings.
declare const __LAUNCHER_VERSION__: string;
