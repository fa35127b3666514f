/*
 * Moves files over a data channel as JSON frames. A "fileStart" announces id, name and size,
 * base64 "fileChunk" frames follow with a running index, and a "fileEnd" closes the transfer.
 * Sending is done by one FileSendJob per file, which paces itself by the channel's completion
 * callbacks and deletes itself when it finishes. Receiving is done by RemoteFileTransfer:
 * expectIncoming() records an accepted offer with its size, and handleMessage() admits only a
 * start that matches such an offer. It then buffers the chunks in memory until the end frame
 * checks the size. Results and failures reach the owner only through the callbacks given to the
 * constructor or to each send.
 */
#include "FileTransfer.h"

#include "DataChannelMessages.h"
#include "Shared/Widgets/ZunoToast.h"
#include "webrtc/DataChannel.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUuid>

#include <memory>

namespace {
Q_LOGGING_CATEGORY(lcFileTransfer, "zuno.remote.filetransfer")

const QString kChannelNotOpen = QStringLiteral("Kanal acik degil");
const QString kTooLarge = QStringLiteral("Dosya cok buyuk");
const QString kInvalidStart = QStringLiteral("Gecersiz dosya baslatma");
const QString kSizeMismatch = QStringLiteral("Dosya boyutu uyusmadi: ");
const QString kMessageError = QStringLiteral("Dosya mesaji hatasi: ");
} // namespace

namespace zuno {

// One outgoing file: reads a chunk only when the channel can take another frame,
// so at most kMaxFramesInFlight encoded chunks exist at a time.
class FileSendJob : public QObject {
public:
    FileSendJob(QObject *context, webrtc::DataChannel *channel, QString id, QString name,
                RemoteFileTransfer::SendProgress progress, RemoteFileTransfer::SendDone done)
        : QObject(context)
        , m_channel(channel)
        , m_id(std::move(id))
        , m_name(std::move(name))
        , m_progress(std::move(progress))
        , m_done(std::move(done))
    {
        // A channel that goes away fails the transfer instead of leaving it hanging.
        QObject::connect(channel, &QObject::destroyed, this, [this]() { finish(kChannelNotOpen); });
        QObject::connect(channel, &webrtc::DataChannel::closed, this, [this]() { finish(kChannelNotOpen); });
    }

    // When file is set, chunks are read from it; otherwise they come from bytes. The caller sets
    // total and one source before start(), and pump() stops at total.
    QByteArray bytes;
    std::unique_ptr<QFile> file;
    qint64 total = 0;

    // The first chunk goes out only after the send of the start frame has completed without error.
    void start()
    {
        // Completion callbacks may run after the job has been deleted, so each one checks this
        // guard first.
        QPointer<FileSendJob> self(this);
        const QJsonObject startFrame{{QStringLiteral("type"), QStringLiteral("fileStart")},
                                     {QStringLiteral("id"), m_id},
                                     {QStringLiteral("name"), m_name},
                                     {QStringLiteral("size"), total}};
        send(startFrame, [self](const QString &error) {
            if (!self)
                return;
            if (!error.isEmpty())
                return self->finish(error);
            self->report(0);
            self->pump();
        });
    }

private:
    void send(const QJsonObject &frame, webrtc::DoneCallback done)
    {
        // A closed or vanished channel fails the frame at once, calling done synchronously.
        if (!m_channel || m_channel->readyState() != webrtc::DataChannel::ReadyState::Open) {
            done(kChannelNotOpen);
            return;
        }
        m_channel->send(DataChannelMessages::encode(frame), std::move(done));
    }

    void report(qint64 sent)
    {
        // No progress is reported once the job has finished, for example from a late completion.
        if (m_progress && !m_finished)
            m_progress(sent, total);
    }

    QByteArray readChunk(qint64 offset, QString *error)
    {
        // length is at most kChunkSize, and for the last chunk it shrinks to the bytes left.
        const qint64 length = qMin(RemoteFileTransfer::kChunkSize, total - offset);
        // For memory, offset selects the slice. For a file, the read is sequential and ignores
        // offset; this matches because pump() reads chunks strictly in order.
        if (!file)
            return bytes.mid(offset, length);
        const QByteArray chunk = file->read(length);
        // A short read, end of file included, counts as an error. The default text covers a device
        // that gives no error string.
        if (chunk.size() != length)
            *error = file->errorString().isEmpty() ? QStringLiteral("Dosya okunamadi") : file->errorString();
        return chunk;
    }

    void pump()
    {
        QPointer<FileSendJob> self(this);
        // Keeps up to kMaxFramesInFlight chunk frames unconfirmed. Each confirmation frees a slot
        // and calls pump() again, so reading advances only as fast as the channel confirms frames.
        while (!m_finished && m_inFlight < RemoteFileTransfer::kMaxFramesInFlight && m_offset < total) {
            QString readError;
            const QByteArray chunk = readChunk(m_offset, &readError);
            if (!readError.isEmpty())
                return finish(readError);
            // m_offset advances at read time, while sentAfter keeps the value for this chunk so
            // that its confirmation reports progress up to it.
            m_offset += chunk.size();
            const qint64 sentAfter = m_offset;
            const QJsonObject frame{{QStringLiteral("type"), QStringLiteral("fileChunk")},
                                    {QStringLiteral("id"), m_id},
                                    {QStringLiteral("index"), m_index++},
                                    {QStringLiteral("data"), QString::fromLatin1(chunk.toBase64())}};
            ++m_inFlight;
            send(frame, [self, sentAfter](const QString &error) {
                if (!self || self->m_finished)
                    return;
                // The slot is freed before the error check. An error finishes the whole transfer,
                // and later confirmations are then ignored through m_finished.
                --self->m_inFlight;
                if (!error.isEmpty())
                    return self->finish(error);
                self->report(sentAfter);
                self->pump();
            });
        }
        // fileEnd goes out only once every chunk is confirmed, and m_endSent stops a second one.
        // With total 0 no chunk is sent, and fileEnd follows the start frame directly.
        if (!m_finished && m_offset >= total && m_inFlight == 0 && !m_endSent) {
            m_endSent = true;
            send({{QStringLiteral("type"), QStringLiteral("fileEnd")}, {QStringLiteral("id"), m_id}},
                 [self](const QString &error) {
                     if (!self)
                         return;
                     if (error.isEmpty())
                         self->report(self->total);
                     // A failed fileEnd becomes the transfer's error. On success the full total is
                     // reported first.
                     self->finish(error);
                 });
        }
    }

    void finish(const QString &error)
    {
        // Channel signals, a read error and a send error can each reach this, so later calls
        // return here.
        if (m_finished)
            return;
        m_finished = true;
        if (!error.isEmpty())
            qCWarning(lcFileTransfer).noquote() << QStringLiteral("[FileTransfer] Gonderim hatasi: ") + error;
        // m_done is moved out so that it runs at most once. deleteLater() defers the deletion, so
        // the job is still alive while done runs.
        auto done = std::move(m_done);
        deleteLater();
        if (done)
            done(error);
    }

    // Held as a QPointer, so a destroyed channel reads as null in send().
    QPointer<webrtc::DataChannel> m_channel;
    QString m_id;
    QString m_name;
    RemoteFileTransfer::SendProgress m_progress;
    RemoteFileTransfer::SendDone m_done;
    qint64 m_offset = 0;
    // Index of the next chunk frame, starting at 0.
    int m_index = 0;
    int m_inFlight = 0;
    bool m_endSent = false;
    bool m_finished = false;
};

RemoteFileTransfer::RemoteFileTransfer(FileReceived onFileReceived, Progress onProgress,
                                       TransferError onTransferError, QObject *parent)
    : QObject(parent)
    , m_onFileReceived(std::move(onFileReceived))
    , m_onProgress(std::move(onProgress))
    , m_onTransferError(std::move(onTransferError))
{
}

RemoteFileTransfer::~RemoteFileTransfer() = default;

QString RemoteFileTransfer::newTransferId()
{
    // A random UUID as 36 characters without braces.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool RemoteFileTransfer::canAcceptIncoming() const
{
    return incomingCount() < kMaxIncomingTransfers;
}

bool RemoteFileTransfer::expectIncoming(const QString &id, qint64 offeredSize)
{
    // An empty id, or one that is already receiving, is refused.
    if (id.isEmpty() || m_buffers.contains(id))
        return false;
    // An id that is already expected skips the capacity check, so a repeated offer only replaces
    // its offered size.
    if (!m_expected.contains(id) && !canAcceptIncoming())
        return false;
    m_expected.insert(id, offeredSize);
    return true;
}

void RemoteFileTransfer::handleMessage(const QString &text)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    // Only text that fails to parse is reported. Valid JSON that is not an object, lacks a text
    // type or has another type is ignored silently.
    if (parseError.error != QJsonParseError::NoError) {
        if (m_onTransferError)
            m_onTransferError(kMessageError + parseError.errorString());
        return;
    }
    if (!doc.isObject())
        return;
    const QJsonObject frame = doc.object();
    const QJsonValue type = frame.value(QLatin1String("type"));
    if (!type.isString())
        return;
    const QString t = type.toString();
    if (t == QLatin1String("fileStart"))
        handleStart(frame);
    else if (t == QLatin1String("fileChunk"))
        handleChunk(frame);
    else if (t == QLatin1String("fileEnd"))
        handleEnd(frame);
}

void RemoteFileTransfer::handleStart(const QJsonObject &frame)
{
    const QString id = DataChannelMessages::id(frame);
    const QString name = DataChannelMessages::optionalText(frame, QStringLiteral("name")).value_or(QStringLiteral("dosya.bin"));
    const qint64 size = DataChannelMessages::integer(frame, QStringLiteral("size"), 0);
    const auto expected = m_expected.constFind(id);
    // Only a file whose offer was accepted, and no larger than offered.
    const bool valid = !id.isEmpty() && size > 0 && size <= kMaxFileBytes && expected != m_expected.cend()
                       && size <= *expected && !m_buffers.contains(id);
    // Example: an offer of 1000 bytes admits a start of 800 or 1000 but not 1200. Size 0 and sizes
    // above kMaxFileBytes are refused too. On refusal the expectation stays, so a corrected start
    // can still follow.
    if (!valid) {
        qCWarning(lcFileTransfer).noquote() << QStringLiteral("[FileTransfer] ") + kInvalidStart;
        if (m_onTransferError)
            m_onTransferError(kInvalidStart);
        return;
    }
    // The offer is used up, so another start with this id fails from now on.
    m_expected.remove(id);
    Incoming incoming;
    incoming.name = name;
    incoming.size = size;
    // Reserves the announced size, which is at most kMaxFileBytes.
    incoming.bytes.reserve(size);
    m_buffers.insert(id, std::move(incoming));
    if (m_onProgress)
        m_onProgress(id, name, 0, size);
}

void RemoteFileTransfer::handleChunk(const QJsonObject &frame)
{
    const QString id = DataChannelMessages::id(frame);
    auto it = m_buffers.find(id);
    // Chunks for unknown ids, such as those after a failed or finished transfer, are dropped
    // silently.
    if (it == m_buffers.end())
        return;
    const QString data = DataChannelMessages::optionalText(frame, QStringLiteral("data")).value_or(QString());
    // An empty or missing data field is skipped without ending the transfer.
    if (data.isEmpty())
        return;
    const auto decoded = QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Invalid base64 discards everything received for this id.
    if (!decoded) {
        const QString name = it->name;
        m_buffers.erase(it);
        if (m_onTransferError)
            m_onTransferError(kMessageError + QStringLiteral("gecersiz Base64 (") + name + QStringLiteral(")"));
        return;
    }
    const QByteArray bytes = decoded.decoded;
    // Example: with 100 announced and 80 buffered, a chunk of 30 makes 110, so the transfer is
    // dropped.
    if (it->bytes.size() + bytes.size() > it->size) {
        // More than announced: the transfer stops here, nothing is kept.
        const QString name = it->name;
        m_buffers.erase(it);
        if (m_onTransferError)
            m_onTransferError(kSizeMismatch + name);
        return;
    }
    it->bytes.append(bytes);
    if (m_onProgress)
        m_onProgress(id, it->name, it->bytes.size(), it->size);
}

void RemoteFileTransfer::handleEnd(const QJsonObject &frame)
{
    const QString id = DataChannelMessages::id(frame);
    auto it = m_buffers.find(id);
    if (it == m_buffers.end())
        return;
    // The buffer is taken out first, so the id is free again whatever the outcome.
    Incoming incoming = std::move(*it);
    m_buffers.erase(it);
    // A short file, such as 90 of 100 bytes, is reported as a size mismatch and not delivered.
    if (incoming.bytes.size() != incoming.size) {
        if (m_onTransferError)
            m_onTransferError(kSizeMismatch + incoming.name);
        return;
    }
    // A final progress at full size comes before the delivery.
    if (m_onProgress)
        m_onProgress(id, incoming.name, incoming.size, incoming.size);
    if (m_onFileReceived)
        m_onFileReceived(id, incoming.name, incoming.bytes);
}

namespace {
bool checkSendable(webrtc::DataChannel *channel, qint64 size, const RemoteFileTransfer::SendDone &done,
                   QObject *context)
{
    QString error;
    // A channel that is not open takes precedence over a size that is too large.
    if (!channel || channel->readyState() != webrtc::DataChannel::ReadyState::Open) {
        qCWarning(lcFileTransfer).noquote() << QStringLiteral("[FileTransfer] ") + kChannelNotOpen;
        error = kChannelNotOpen;
    } else if (size > RemoteFileTransfer::kMaxFileBytes) {
        qCWarning(lcFileTransfer).noquote() << QStringLiteral("[FileTransfer] ") + kTooLarge;
        error = kTooLarge;
    }
    if (error.isEmpty())
        return true;
    // Completion stays asynchronous, as for a transfer that ran.
    QPointer<QObject> guard(context);
    // Runs on the context, or on the application object when there is none. A context destroyed in
    // the meantime drops the call.
    QMetaObject::invokeMethod(
        context ? context : QCoreApplication::instance(),
        [guard, hadContext = context != nullptr, done, error]() {
            if (hadContext && !guard)
                return;
            if (done)
                done(error);
        },
        Qt::QueuedConnection);
    return false;
}
} // namespace

void RemoteFileTransfer::sendFile(const QByteArray &bytes, webrtc::DataChannel *channel, const QString &name,
                                  SendProgress onSendProgress, const QString &id, SendDone done, QObject *context)
{
    // A failed check has already queued done with the error.
    if (!checkSendable(channel, bytes.size(), done, context))
        return;
    // The job is a child of context, or else of the channel, so it is deleted with either;
    // otherwise finish() deletes it.
    auto *job = new FileSendJob(context ? context : channel, channel, id, name, std::move(onSendProgress), std::move(done));
    job->bytes = bytes;
    job->total = bytes.size();
    job->start();
}

void RemoteFileTransfer::sendFileFromPath(const QString &path, webrtc::DataChannel *channel, const QString &name,
                                          SendProgress onSendProgress, const QString &id, SendDone done,
                                          QObject *context)
{
    auto file = std::make_unique<QFile>(path);
    // A file that cannot be opened is reported asynchronously like the other failures, with the
    // file's own error text. This check comes before the channel check.
    if (!file->open(QIODevice::ReadOnly)) {
        QPointer<QObject> guard(context);
        const QString error = file->errorString();
        QMetaObject::invokeMethod(
            context ? context : QCoreApplication::instance(),
            [guard, hadContext = context != nullptr, done, error]() {
                if ((hadContext && !guard) || !done)
                    return;
                done(error);
            },
            Qt::QueuedConnection);
        return;
    }
    // The size is taken when the file is opened, so a later short read fails the transfer in
    // readChunk().
    if (!checkSendable(channel, file->size(), done, context))
        return;
    auto *job = new FileSendJob(context ? context : channel, channel, id, name, std::move(onSendProgress), std::move(done));
    job->total = file->size();
    // The job takes ownership of the open file, and QFile closes it when the job is deleted.
    job->file = std::move(file);
    job->start();
}

QString RemoteFileTransfer::promptText(qint64 size, const QString &name)
{
    // Example: size 1536 and name a.txt give a prompt with "a.txt" in quotes and a size line
    // ending in "1.5 KB".
    return QStringLiteral("Karsi taraf size \"") + name + QStringLiteral("\" dosyasini gondermek istiyor.\nBoyut: ")
           + DataChannelMessages::kibText(size) + QStringLiteral(" KB\n\nKabul etmek ister misiniz?");
}

void RemoteFileTransfer::promptIncomingFile(ZunoToast &toast, qint64 size, const QString &name,
                                            FolderChooser chooseFolder,
                                            std::function<void(RemoteFileSaveDecision)> done)
{
    toast.confirm(
        QStringLiteral("Dosya Transferi"), promptText(size, name), QStringLiteral("file"), QStringLiteral("Kabul Et"),
        false,
        [chooseFolder, done](std::optional<bool> answer) {
            // No answer and a rejection both decline. done is called without a null check, so it
            // must be set.
            if (!answer.value_or(false)) {
                done(RemoteFileSaveDecision{false, std::nullopt});
                return;
            }
            // Without a chooser, the file is accepted with no folder.
            if (!chooseFolder) {
                done(RemoteFileSaveDecision{true, std::nullopt});
                return;
            }
            chooseFolder([done](std::optional<QString> folder) {
                // A blank folder, such as one of only spaces, counts as no folder, and the
                // decision is still an acceptance.
                if (folder && folder->trimmed().isEmpty())
                    folder.reset();
                done(RemoteFileSaveDecision{true, folder});
            });
        },
        QStringLiteral("Reddet"));
}

} // namespace zuno
