#pragma once

#include <QString>

// The system information launcher: starts the system information tool the
// platform names (platform::SystemInformationTool), or says it is unavailable.
namespace zembrel::dialogs {

// The message every failure of the launcher ends in.
QString SysInfoUnavailableText();

// Whether a path the system names holds an ordinary file, by the rule of
// store::FileExists (not a folder, not hidden). Either kind of slash separates
// folders: the registry's rule looks for its tool with it.
bool RegistryFileExists(const QString& path);

// Starts the system information tool, or tells the user it is unavailable.
void StartSysInfo();

} // namespace zembrel::dialogs
