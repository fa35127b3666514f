#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace zuno {

namespace webrtc {
class DataChannel;
}
class ZunoToast;

// The answer of the acceptance dialog: accepted, and the folder the user chose
// (none: the default folder).
struct RemoteFileSaveDecision {
    bool accepted = false;
    std::optional<QString> directory;
};

// File frames over the "files" data channel, for both sides of a session: the
// sender streams {"fileStart"}, {"fileChunk"} with Base64 data and {"fileEnd"};
// the receiver reassembles, checks and hands the complete file to its owner.
// One per peer connection, owned by the controller that owns the channel. UI
// thread only.
//
// Only files the owner agreed to are received: the owner calls expectIncoming()
// when it accepts an offer, and a "fileStart" must name such an identifier with a
// size not above the offered one. A transfer never grows past its announced size,
// and at most kMaxIncomingTransfers are expected or running at once.
class RemoteFileTransfer : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kChunkSize = 14 * 1024;
    // The frame layer's limit per file, on both sides.
    static constexpr qint64 kMaxFileBytes = 80LL * 1024 * 1024;
    // Each incoming file is buffered whole: this bounds the memory a peer can claim.
    static constexpr int kMaxIncomingTransfers = 4;
    // Frames handed to the channel but not yet taken by the transport; the
    // channel's own buffer limit does the rest of the flow control.
    static constexpr int kMaxFramesInFlight = 16;

    using FileReceived = std::function<void(const QString &id, const QString &name, const QByteArray &bytes)>;
    using Progress = std::function<void(const QString &id, const QString &name, qint64 received, qint64 total)>;
    using TransferError = std::function<void(const QString &message)>;
    using SendProgress = std::function<void(qint64 sent, qint64 total)>;
    // Empty text: the whole file was handed to the channel.
    using SendDone = std::function<void(const QString &error)>;
    using FolderChooser = std::function<void(std::function<void(std::optional<QString> folder)> chosen)>;

    RemoteFileTransfer(FileReceived onFileReceived, Progress onProgress, TransferError onTransferError,
                       QObject *parent = nullptr);
    ~RemoteFileTransfer() override;

    // A random UUID (v4) text.
    static QString newTransferId();

    // Whether another incoming file may be accepted now.
    bool canAcceptIncoming() const;
    // Records an accepted offer; false (nothing recorded) when the limit is reached
    // or the identifier is empty.
    bool expectIncoming(const QString &id, qint64 offeredSize);
    int incomingCount() const { return int(m_expected.size() + m_buffers.size()); }

    // Receiving entry point: every "files" message that is not a controller message.
    void handleMessage(const QString &text);

    // Streams one file over an open channel. `done` runs once, on the UI thread,
    // and only while `context` lives. The bytes are shared, not copied.
    static void sendFile(const QByteArray &bytes, webrtc::DataChannel *channel, const QString &name,
                         SendProgress onSendProgress, const QString &id, SendDone done, QObject *context);
    // The same, reading the file chunk by chunk so it is never held whole.
    static void sendFileFromPath(const QString &path, webrtc::DataChannel *channel, const QString &name,
                                 SendProgress onSendProgress, const QString &id, SendDone done, QObject *context);

    // Asks the user through the confirmation modal ("Dosya Transferi"); on
    // acceptance `chooseFolder` (when given) picks the folder.
    static void promptIncomingFile(ZunoToast &toast, qint64 size, const QString &name, FolderChooser chooseFolder,
                                   std::function<void(RemoteFileSaveDecision)> done);
    static QString promptText(qint64 size, const QString &name);

private:
    struct Incoming {
        QString name;
        qint64 size = 0;
        QByteArray bytes;
    };
    void handleStart(const QJsonObject &frame);
    void handleChunk(const QJsonObject &frame);
    void handleEnd(const QJsonObject &frame);

    FileReceived m_onFileReceived;
    Progress m_onProgress;
    TransferError m_onTransferError;
    QHash<QString, qint64> m_expected; // accepted offers: id -> offered size
    QHash<QString, Incoming> m_buffers;
};

} // namespace zuno
