// The platform's file names. The only place that knows them.
#pragma once

namespace velmor::platform {

inline constexpr const char* kPathSeparator = "/";
// The client library looked for in the working folder.
inline constexpr const char* kClientLibraryFile = "libfbclient.so";
// Loaded by name when no client library file exists at the configured location.
inline constexpr const char* kSystemClientLibrary = "libfbclient.so.2";
// The backup tool looked for in the working folder.
inline constexpr const char* kBackupTool = "gbak";
// The command interpreter that runs "a.bat", found beside the velmor executable.
inline constexpr const char* kCommandInterpreter = "velmor-cmd";

}  // namespace velmor::platform
