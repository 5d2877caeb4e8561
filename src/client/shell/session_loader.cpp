#include "client/shell/session_loader.h"

#include "client/common/messages.h"
#include "client/services/session_module.h"

#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>

namespace cartwell {

namespace {

using ModuleEntry = TSessionModule* (*)();

QString foundModule;
// Never unloaded: the windows it makes live until the program ends.
QLibrary* loadedLibrary = nullptr;

// Nothing is saved yet when the module is missing, and destructors of half-started state have
// nothing to do: the program ends at once.
[[noreturn]] void failToStart(const QString& text) {
    std::fprintf(stderr, "cartwell: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    TMessages::Information(nullptr, text);
    std::_Exit(EXIT_FAILURE);
}

TSessionModule& loadFoundModule() {
    const SessionModuleLoad load = LoadSessionModule(foundModule);
    if (load.module == nullptr) {
        failToStart(load.error);
    }
    return *load.module;
}

} // namespace

QStringList SessionModuleCandidates(const QString& programFolder) {
    const QString file = QStringLiteral(CARTWELL_SESSION_MODULE_FILE);
    return {programFolder + QLatin1Char('/') + file,
            programFolder + QStringLiteral("/" CARTWELL_SESSION_MODULE_FOLDER "/") + file};
}

SessionModuleLoad LoadSessionModule(const QString& path) {
    auto* library = new QLibrary(path);
    library->setLoadHints(
        QLibrary::ResolveAllSymbolsHint); // a missing symbol fails here, not later
    if (!library->load()) {
        const QString why = library->errorString(); // names the file and the reason
        delete library;
        return {nullptr, why};
    }
    auto entry = reinterpret_cast<ModuleEntry>(library->resolve("CartwellSessionModule"));
    TSessionModule* module = entry != nullptr ? entry() : nullptr;
    if (module == nullptr) {
        library->unload();
        delete library;
        return {nullptr, QStringLiteral("Cannot load ") + path +
                             QStringLiteral(": it is not a Cartwell session module")};
    }
    loadedLibrary = library;
    return {module, {}};
}

void InstallSessionModuleLoader() {
    const QStringList candidates = SessionModuleCandidates(QCoreApplication::applicationDirPath());
    for (const QString& candidate : candidates) {
        if (QFileInfo::exists(candidate)) {
            foundModule = candidate;
            SetSessionModuleLoader(&loadFoundModule);
            return;
        }
    }
    failToStart(QStringLiteral("Cartwell is not installed completely: ") +
                QFileInfo(candidates.back()).absoluteFilePath() + QStringLiteral(" is missing"));
}

} // namespace cartwell
