#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace zuno::platform {

// The platform's secure credential store (Secret Service on Linux, Keychain on
// macOS). Asynchronous; callbacks run on the caller's thread. Any failure other
// than "no such entry" means the store is unavailable right now.
class SecureStore {
public:
    enum class Status { Ok, NotFound, Unavailable };
    struct ReadResult {
        Status status = Status::Unavailable;
        QString value;     // when Ok
        QString errorText; // when Unavailable; never contains the secret
    };
    using ReadCallback = std::function<void(const ReadResult &)>;
    using WriteCallback = std::function<void(Status status, const QString &errorText)>;

    virtual ~SecureStore() = default;
    virtual void read(const QString &key, ReadCallback done) = 0;
    virtual void write(const QString &key, const QString &value, WriteCallback done) = 0;
    virtual void remove(const QString &key, WriteCallback done) = 0;
};

// QtKeychain-backed store under one service name.
class KeychainSecureStore : public QObject, public SecureStore {
    Q_OBJECT
public:
    explicit KeychainSecureStore(QString serviceName = QStringLiteral("com.zunodesktop.desktop"),
                                 QObject *parent = nullptr);

    void read(const QString &key, ReadCallback done) override;
    void write(const QString &key, const QString &value, WriteCallback done) override;
    void remove(const QString &key, WriteCallback done) override;

private:
    QString m_service;
};

} // namespace zuno::platform
