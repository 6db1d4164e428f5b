/*
 * Switches the program between Czech and English while it runs. Both language procedures go
 * through ApplyLanguage, which sets the index, fills the text globals, exchanges Qt's translator
 * and then calls the registered windows. The window list and the id counter are shared without a
 * lock, so everything here belongs to the main thread.
 */
#include "lang/languages.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QTranslator>
#include <vector>

#include "lang/ui_texts.h"
#include "settings/settings_globals.h"

namespace {

struct TLangWindow {
    int Id = 0;
    // Tells an entry registered without a window from one whose window is gone, since Window is
    // null in both cases. The first is still called, the second is skipped.
    bool HasWindow = false;
    QPointer<QObject> Window;
    TRetranslateFn Retranslate;
};

// Never destroyed: windows held by globals unregister while the program exits.
std::vector<TLangWindow>& LangWindows() {
    static auto* List = new std::vector<TLangWindow>;
    return *List;
}

int NextId = 1;

// Qt's own texts (file and folder dialogs, standard buttons) follow the program's language;
// installing or removing the translator makes Qt's windows retranslate themselves.
void ApplyQtTranslation(int language) {
    static QTranslator* Installed = nullptr;
    if (!QCoreApplication::instance()) {
        return;
    }
    // Qt does not take ownership of a translator, so Installed keeps it until the next switch. The
    // old one goes first, which also keeps repeated switches to Czech from stacking translators.
    if (Installed) {
        QCoreApplication::removeTranslator(Installed);
        delete Installed;
        Installed = nullptr;
    }
    // Qt's built-in texts are English already, so only Czech needs a translator.
    if (language != 0) {
        return;
    }
    auto* t = new QTranslator;
    if (t->load(QLocale(QLocale::Czech, QLocale::Czechia), QStringLiteral("qtbase"),
                QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(t)) {
        Installed = t;
    } else {
        delete t;
    }
}

void ApplyLanguage(int language) {
    // The index and the globals must be set before the windows are called, because their
    // retranslate functions read them.
    LanguageIndex = language;
    AssignUiTexts(language);
    ApplyQtTranslation(language);
    // A copy: a retranslate function may register or remove windows.
    const std::vector<TLangWindow> windows = LangWindows();
    for (const TLangWindow& w : windows) {
        if (w.HasWindow && w.Window.isNull()) {
            continue;
        }
        if (w.Retranslate) {
            w.Retranslate();
        }
    }
}

}  // namespace

void ApplyCzechTexts() {
    ApplyLanguage(0);
}

void ApplyEnglishTexts() {
    ApplyLanguage(1);
}

bool ApplyStoredLanguage() {
    if (LanguageIndex == 0) {
        ApplyCzechTexts();
    } else if (LanguageIndex == 1) {
        ApplyEnglishTexts();
    } else {
        return false;
    }
    return true;
}

QString LangText(const char* czech, const char* english) {
    if (LanguageIndex == 0) {
        return QString::fromUtf8(czech);
    }
    if (LanguageIndex == 1) {
        return QString::fromUtf8(english);
    }
    return QString();
}

int RegisterLanguageWindow(QObject* window, TRetranslateFn retranslate) {
    const int id = NextId++;
    LangWindows().push_back({id, window != nullptr, window, std::move(retranslate)});
    if (window) {
        // The lambda holds the id and not the entry, so it does no harm if the window was
        // unregistered earlier: the id then matches nothing.
        QObject::connect(window, &QObject::destroyed, [id] { UnregisterLanguageWindow(id); });
    }
    return id;
}

void UnregisterLanguageWindow(int id) {
    auto& list = LangWindows();
    std::erase_if(list, [id](const TLangWindow& w) { return w.Id == id; });
}

int LanguageWindowCount() {
    auto& list = LangWindows();
    std::erase_if(list, [](const TLangWindow& w) { return w.HasWindow && w.Window.isNull(); });
    return static_cast<int>(list.size());
}
