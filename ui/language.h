#pragma once

#include <QString>

#include <array>
#include <vector>

namespace dw {

// The texts of one language file. One instance lives with the main window and is reloaded in place
// when the user picks another language, so everything that reads it sees the current texts.
class TLanguage {
public:
    // The classic table has 183 texts; the slots after it hold the texts added since.
    static constexpr int TextCount = 700;

    explicit TLanguage(const QString& path);

    // Reads every key from `path`; an absent key (or file) overwrites its slot with the default.
    void Load(const QString& path);

    QString LanguageName;
    QString MainCaption;
    std::array<QString, TextCount> LangText;

    // Where each key of a language file goes.
    struct Key {
        const char* section;
        QString key;
        int slot; // index into LangText
        const char* def;
    };
    static const std::vector<Key>& Keys();
};

// Makes `locale` (a language file's, "de", "ru_RU") the program's locale: dates in its format and
// Qt's own texts (file dialogs, Yes and No) in its language, where Qt's translations are
// installed. An empty or unknown one goes back to the system's.
void ApplyLocale(const QString& locale);

} // namespace dw
