#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace zuno {

// The service registry of one window instance. Two kinds of registration:
// a lazy singleton (produced on the first lookup, then kept for the life of the
// registry) and a factory (produced anew on every lookup). Lookups of a type that
// was never registered are a programming error.
class ServiceLocator {
public:
    template<typename T>
    void registerLazySingleton(std::function<std::shared_ptr<T>()> produce)
    {
        m_entries[typeid(T)] = Entry{true, [p = std::move(produce)]() -> std::shared_ptr<void> { return p(); }, {}};
    }

    template<typename T>
    void registerFactory(std::function<std::shared_ptr<T>()> produce)
    {
        m_entries[typeid(T)] = Entry{false, [p = std::move(produce)]() -> std::shared_ptr<void> { return p(); }, {}};
    }

    template<typename T>
    bool isRegistered() const
    {
        return m_entries.count(typeid(T)) != 0;
    }

    template<typename T>
    std::shared_ptr<T> get()
    {
        auto it = m_entries.find(typeid(T));
        Q_ASSERT_X(it != m_entries.end(), "ServiceLocator::get", "type was never registered");
        if (it == m_entries.end())
            return nullptr;
        Entry &e = it->second;
        if (!e.singleton)
            return std::static_pointer_cast<T>(e.produce());
        if (!e.instance)
            e.instance = e.produce();
        return std::static_pointer_cast<T>(e.instance);
    }

    // Drops every registration and instance (only when the window instance ends).
    void clear() { m_entries.clear(); }

private:
    struct Entry {
        bool singleton = true;
        std::function<std::shared_ptr<void>()> produce;
        std::shared_ptr<void> instance;
    };
    std::unordered_map<std::type_index, Entry> m_entries;
};

} // namespace zuno
