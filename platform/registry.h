#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace dw {

enum class RegRoot { LocalMachine, CurrentUser, ClassesRoot };

enum class RegType { String, Dword, Other };

struct RegValue {
    QString name; // as first written; "" is the default value (@)
    RegType type = RegType::String;
    QString text;      // REG_SZ
    quint32 dword = 0; // REG_DWORD
    QString raw;       // any other type, and strings a quoted or hex(1) text cannot give back exactly:
                       // the bytes in regedit's form ("hex(2):25,00"), so that they survive saves
};

class Registry;

// An open key. Changes reach the disk when the key is closed or flushed.
class RegKey {
public:
    RegKey(Registry* registry, RegRoot root, QString path);
    ~RegKey();
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    const QString& path() const { return path_; }

    // A value stored with another type than the one asked for reads as absent.
    std::optional<QString> readString(const QString& name) const;
    std::optional<quint32> readDword(const QString& name) const;
    bool valueExists(const QString& name) const;
    std::optional<RegType> valueType(const QString& name) const;

    void writeString(const QString& name, const QString& value);
    void writeDword(const QString& name, quint32 value);
    bool deleteValue(const QString& name);

    // Writes the hive when something changed; throws Error with the system's text.
    void flush();
    // As flush; the destructor closes too, but reports a failure instead of throwing.
    void close();

private:
    Registry* registry_;
    RegRoot root_;
    QString path_;
    bool open_ = true;
};

// The emulated registry: one hive file per root in the regedit export format, in a folder that
// DRIFTWALL_REGISTRY names (default $XDG_CONFIG_HOME/driftwall/registry).
class Registry {
public:
    explicit Registry(QString folder);
    ~Registry();

    // The process-wide registry; created on first use from the environment.
    static Registry& instance();
    // Drops the process-wide registry so that the next use reads the environment and files anew.
    static void resetInstance();
    static QString defaultFolder();

    const QString& folder() const { return folder_; }
    QString hiveFile(RegRoot root) const;

    // Null when the key does not exist and `create` is false.
    std::unique_ptr<RegKey> openKey(RegRoot root, const QString& path, bool create);
    bool keyExists(RegRoot root, const QString& path);
    bool deleteKey(RegRoot root, const QString& path); // the key and everything below it
    // Adds every key and value of a regedit export (used to register shipped components).
    void importFile(const QString& file);

    // Called with a text for the user when a hive file could not be read and was set aside.
    static void setProblemReporter(std::function<void(const QString&)> reporter);

    static QString rootName(RegRoot root);

private:
    friend class RegKey;
    // Values in the order first written, found through their folded names; a removed value leaves
    // a hole that is closed once holes outnumber values, so removing many stays linear.
    struct Key {
        QString path; // as first written
        std::vector<std::optional<RegValue>> values;
        QHash<QString, qsizetype> index; // folded name -> position in values
        qsizetype holes = 0;

        RegValue* find(const QString& name);
        // Replaces the value of that name (keeping the name's first spelling) or appends it.
        // False when an equal value was there already.
        bool put(RegValue v);
        bool remove(const QString& name);
        void compact();
    };
    struct Hive {
        bool loaded = false;
        bool dirty = false;
        std::vector<std::optional<Key>> keys; // in the order first written; removed keys leave holes
        std::map<QString, qsizetype> index;   // folded path -> position; sorted, so a key's subkeys follow it
    };

    Hive& hive(RegRoot root);
    void load(RegRoot root, Hive& h);
    void save(RegRoot root);
    Key* findKey(Hive& h, const QString& path);
    Key& createKey(Hive& h, const QString& path);
    static void removeTree(Hive& h, const QString& path);
    static void compact(Hive& h);
    static bool parse(const QByteArray& bytes, RegRoot root, Hive& h, QString& error);
    QByteArray serialize(const Hive& h, RegRoot root) const;

    QString folder_;
    std::array<Hive, 3> hives_;
};

// Strips and folds backslashes: "\\A\\\\B\\" -> "A\\B".
QString NormalizeKeyPath(const QString& path);

} // namespace dw
