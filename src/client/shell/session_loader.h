#pragma once

#include <QString>
#include <QStringList>

namespace cartwell {

class TSessionModule;

// Where the program looks for its session module, first found first: beside the program (a
// build tree), then in the folder it is installed in.
QStringList SessionModuleCandidates(const QString& programFolder);

struct SessionModuleLoad {
    TSessionModule* module = nullptr;
    QString error; // why there is no module, for the user
};
// Loads the module file and asks it for its session; it stays loaded for the whole run.
SessionModuleLoad LoadSessionModule(const QString& path);

// For the program: SessionModule() loads the module found now. A program without one, or with
// one that does not load, says so and ends with a non-zero exit code.
void InstallSessionModuleLoader();

} // namespace cartwell
