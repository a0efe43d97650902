#pragma once
// Finds the main window's controls by object name and keeps what it found, so that the poll cycle's
// millisecond tick does not search the window tree. A control that goes away is searched for again.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qor {

class TControlFinder {
public:
    explicit TControlFinder(QWidget* root) : FRoot(root) {}

    QWidget* Root() const { return FRoot; }

    template <class T>
    T* Find(const char* name) const {
        if (!FRoot)
            return nullptr;
        const auto it = FCache.find(std::string_view(name));
        if (it != FCache.end())
            if (T* cached = qobject_cast<T*>(it->second.data()))
                return cached;
        T* found = FRoot->findChild<T*>(QLatin1String(name));
        if (found)
            FCache.insert_or_assign(std::string(name), QPointer<QObject>(found));
        return found;
    }

private:
    struct TNameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    QPointer<QWidget> FRoot;
    mutable std::unordered_map<std::string, QPointer<QObject>, TNameHash, std::equal_to<>> FCache;
};

} // namespace qor
