#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>

namespace zuno::webrtc { class DataChannel; }

namespace zuno {

// File frames of the "files" channel on the viewer: "fileStart", "fileChunk"
// (Base64, 14,336 bytes each) and "fileEnd". One per peer connection.
//
// Receiving takes only what was agreed: a transfer starts only for an offer the
// owner accepted (expect()), announcing no more bytes than offered; a transfer
// that grows beyond its announced size is dropped; at most kMaxIncoming
// transfers are accepted or running at once. UI thread only.
class ViewerFileTransfer : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kChunkSize = 14 * 1024;
    static constexpr qint64 kMaxFileBytes = 80LL * 1048576;
    static constexpr int kMaxIncoming = 4;

    struct Handlers {
        std::function<void(const QString &id, const QString &name, const QByteArray &bytes)> onFileReceived;
        std::function<void(const QString &id, const QString &name, qint64 received, qint64 total)> onProgress;
        std::function<void(const QString &message)> onTransferError;
    };
    using SendProgress = std::function<void(qint64 sent, qint64 total)>;
    // Empty error: the whole file was handed to the channel.
    using SendDone = std::function<void(const QString &error)>;

    explicit ViewerFileTransfer(Handlers handlers, QObject *parent = nullptr);

    static QString newTransferId();
    // Streams one file; each frame waits for the previous one to be taken by
    // the channel. Fails with "Kanal acik degil" or "Dosya cok buyuk" before
    // sending anything.
    static void sendFile(const QByteArray &bytes, webrtc::DataChannel *channel, const QString &name,
                         const QString &id, SendProgress onProgress, SendDone done);

    // An accepted offer: a "fileStart" for `id` of at most `size` bytes may follow.
    bool canAccept() const;
    void expect(const QString &id, qint64 size);
    void clear();

    // A "files" message that is not one of the controller's own.
    void handleMessage(const QString &text);

    // The name a received file is saved under: the characters \ / : * ? " < > |
    // and control characters become "_"; a name that is empty, only dots or
    // blanks, or too long for a file system becomes "dosya.bin".
    static QString safeFileName(const QString &name);

private:
    struct Incoming {
        QString name;
        qint64 size = 0;
        QByteArray bytes;
    };
    void handleStart(const QJsonObject &message);
    void handleChunk(const QJsonObject &message);
    void handleEnd(const QJsonObject &message);
    void error(const QString &message);

    Handlers m_handlers;
    QHash<QString, qint64> m_expected; // accepted offers: id -> offered size
    QHash<QString, Incoming> m_incoming;
};

} // namespace zuno
