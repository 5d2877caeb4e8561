/*
 * Gives the exchange tests a shown reload page with its menu entries installed, and helpers that
 * read and write files byte for byte. Building an ExchangePage does the whole setup; tests then
 * find an entry by object name and trigger it.
 */
#pragma once

#include "client/common/file_choice.h"
#include "client/exchange/reload_exchange.h"
#include "client/reloads/reload_form.h"
#include "client/reloads/reload_page_hooks.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <QAction>
#include <QMenu>
#include <QTabWidget>

namespace cartwell::test {

// The reload page with the exchange entries installed as the main window installs them.
struct ExchangePage {
    ExchangePage() {
        form->resize(1200, 500);
        form->show();
        InstallReloadExchange(TReloadPageHooks{*form, fileMenu, fileMenuEnd, pages});
    }

    // Gives null when no action has that object name, so check the result before using it.
    QAction* fileEntry(const char* name) const {
        for (QAction* action : fileMenu.actions()) {
            if (action->objectName() == QLatin1String(name)) {
                return action;
            }
        }
        return nullptr;
    }

    QMenu fileMenu;
    // Taken from fileMenu, so it must stay declared after it. The form comes last and is therefore
    // destroyed first, while the menu and tabs still exist.
    QAction* fileMenuEnd = fileMenu.addSeparator();
    QTabWidget pages;
    std::unique_ptr<TReloadForm> form = std::make_unique<TReloadForm>();
};

// Binary mode keeps \r\n as it is on disk. A file that cannot be opened reads as an empty string.
inline std::string FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline QString PathText(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

} // namespace cartwell::test
