#include "SecureStore.h"

#include <qt6keychain/keychain.h>

namespace zuno::platform {

namespace {
SecureStore::Status statusOf(QKeychain::Error e)
{
    switch (e) {
    case QKeychain::NoError:
        return SecureStore::Status::Ok;
    case QKeychain::EntryNotFound:
        return SecureStore::Status::NotFound;
    default:
        // Without a bus or a secrets service QtKeychain answers OtherError: treat
        // every other error as "unavailable".
        return SecureStore::Status::Unavailable;
    }
}
} // namespace

KeychainSecureStore::KeychainSecureStore(QString serviceName, QObject *parent)
    : QObject(parent), m_service(std::move(serviceName))
{
}

void KeychainSecureStore::read(const QString &key, ReadCallback done)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service, this);
    job->setAutoDelete(true);
    job->setKey(key);
    connect(job, &QKeychain::Job::finished, this, [done = std::move(done)](QKeychain::Job *j) {
        auto *rj = static_cast<QKeychain::ReadPasswordJob *>(j);
        ReadResult r;
        r.status = statusOf(j->error());
        if (r.status == Status::Ok)
            r.value = rj->textData();
        else if (r.status == Status::Unavailable)
            r.errorText = j->errorString();
        done(r);
    });
    job->start();
}

void KeychainSecureStore::write(const QString &key, const QString &value, WriteCallback done)
{
    auto *job = new QKeychain::WritePasswordJob(m_service, this);
    job->setAutoDelete(true);
    job->setKey(key);
    job->setTextData(value);
    connect(job, &QKeychain::Job::finished, this, [done = std::move(done)](QKeychain::Job *j) {
        const Status s = statusOf(j->error());
        done(s == Status::NotFound ? Status::Unavailable : s, s == Status::Ok ? QString() : j->errorString());
    });
    job->start();
}

void KeychainSecureStore::remove(const QString &key, WriteCallback done)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service, this);
    job->setAutoDelete(true);
    job->setKey(key);
    connect(job, &QKeychain::Job::finished, this, [done = std::move(done)](QKeychain::Job *j) {
        const Status s = statusOf(j->error());
        // Removing what is not there is success.
        done(s == Status::NotFound ? Status::Ok : s, s == Status::Unavailable ? j->errorString() : QString());
    });
    job->start();
}

} // namespace zuno::platform
