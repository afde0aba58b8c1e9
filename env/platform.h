// The platform's file names. The only place above the database layer that knows them; the
// database layer names the system's client library itself (db/internal.h).
#pragma once

namespace velmor::platform {

inline constexpr const char* kPathSeparator = "/";
// The client library looked for in the working folder.
inline constexpr const char* kClientLibraryFile = "libfbclient.so";
// The backup tool looked for in the working folder.
inline constexpr const char* kBackupTool = "gbak";
// The command interpreter that runs "a.bat", found beside the velmor executable.
inline constexpr const char* kCommandInterpreter = "velmor-cmd";

}  // namespace velmor::platform
