/*
 * Sends and receives files on a data channel as JSON text frames. Sending is a static chain:
 * sendFile checks channel and size and sends "fileStart", then sendNext sends one "fileChunk" from
 * inside the previous frame's completion callback and ends with "fileEnd". One shared Sending
 * record carries offset and index along the chain. Receiving uses the object's state: expect()
 * records an offer, handleStart moves it into m_incoming, handleChunk appends bytes within the
 * announced size, and handleEnd checks the total before handing the bytes on. Refusals are
 * reported through onTransferError.
 */
#include "ViewerFileTransfer.h"

#include "webrtc/DataChannel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUuid>

#include <memory>

Q_LOGGING_CATEGORY(lcViewerFiles, "zuno.remote.viewer.files")

namespace zuno {

namespace {

QString frame(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Held by a shared_ptr copied into each send callback, so it lives past sendFile until the last
// callback lets go.
struct Sending {
    QByteArray bytes;
    // A channel destroyed mid-transfer reads as null here, and the next step ends with the channel
    // error.
    QPointer<webrtc::DataChannel> channel;
    QString id;
    qint64 offset = 0;
    int index = 0;
    ViewerFileTransfer::SendProgress onProgress;
    ViewerFileTransfer::SendDone done;
};

void sendNext(const std::shared_ptr<Sending> &s)
{
    // Checked before every frame, since the channel can close between two callbacks.
    if (!s->channel || s->channel->readyState() != webrtc::DataChannel::ReadyState::Open) {
        s->done(QStringLiteral("Kanal acik degil"));
        return;
    }
    const qint64 total = s->bytes.size();
    // Every byte is out. Progress total/total is reported only after the channel took "fileEnd".
    if (s->offset >= total) {
        s->channel->send(frame({{QStringLiteral("type"), QStringLiteral("fileEnd")}, {QStringLiteral("id"), s->id}}),
                         [s, total](const QString &e) {
                             if (!e.isEmpty()) {
                                 s->done(e);
                                 return;
                             }
                             if (s->onProgress)
                                 s->onProgress(total, total);
                             s->done({});
                         });
        return;
    }
    // Example: 30,000 bytes gives chunks of 14,336, 14,336 and 1,328 bytes with indexes 0, 1 and
    // 2; mid returns the shorter tail.
    const QByteArray chunk = s->bytes.mid(s->offset, ViewerFileTransfer::kChunkSize);
    const QJsonObject message{{QStringLiteral("type"), QStringLiteral("fileChunk")},
                              {QStringLiteral("id"), s->id},
                              {QStringLiteral("index"), s->index},
                              {QStringLiteral("data"), QString::fromLatin1(chunk.toBase64())}};
    // Advanced before sending, so the callback reports the bytes now handed over.
    s->offset += chunk.size();
    ++s->index;
    s->channel->send(frame(message), [s, total](const QString &e) {
        if (!e.isEmpty()) {
            s->done(e);
            return;
        }
        if (s->onProgress)
            s->onProgress(s->offset, total);
        sendNext(s);
    });
}

} // namespace

ViewerFileTransfer::ViewerFileTransfer(Handlers handlers, QObject *parent)
    : QObject(parent)
    , m_handlers(std::move(handlers))
{
}

QString ViewerFileTransfer::newTransferId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void ViewerFileTransfer::sendFile(const QByteArray &bytes, webrtc::DataChannel *channel, const QString &name,
                                  const QString &id, SendProgress onProgress, SendDone done)
{
    // Both checks fail before any frame is sent, so the receiver sees nothing of this transfer.
    if (!channel || channel->readyState() != webrtc::DataChannel::ReadyState::Open) {
        qCDebug(lcViewerFiles) << "[FileTransfer] Kanal acik degil";
        done(QStringLiteral("Kanal acik degil"));
        return;
    }
    if (bytes.size() > kMaxFileBytes) {
        qCDebug(lcViewerFiles) << "[FileTransfer] Dosya cok buyuk";
        done(QStringLiteral("Dosya cok buyuk"));
        return;
    }
    auto s = std::make_shared<Sending>();
    s->bytes = bytes;
    s->channel = channel;
    s->id = id;
    s->onProgress = std::move(onProgress);
    s->done = std::move(done);
    const qint64 total = bytes.size();
    const QJsonObject start{{QStringLiteral("type"), QStringLiteral("fileStart")},
                            {QStringLiteral("id"), id},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("size"), total}};
    // Progress 0 is reported only once the channel has taken the start frame; chunks follow from
    // there.
    channel->send(frame(start), [s, total](const QString &e) {
        if (!e.isEmpty()) {
            s->done(e);
            return;
        }
        if (s->onProgress)
            s->onProgress(0, total);
        sendNext(s);
    });
}

bool ViewerFileTransfer::canAccept() const
{
    // Waiting offers and running transfers share one limit. With 3 expected and 1 incoming, 4 is
    // not below 4, so no further offer fits.
    return m_expected.size() + m_incoming.size() < kMaxIncoming;
}

void ViewerFileTransfer::expect(const QString &id, qint64 size)
{
    // Expecting the same id again replaces its offered size.
    if (!id.isEmpty())
        m_expected.insert(id, size);
}

void ViewerFileTransfer::clear()
{
    m_expected.clear();
    m_incoming.clear();
}

void ViewerFileTransfer::error(const QString &message)
{
    if (m_handlers.onTransferError)
        m_handlers.onTransferError(message);
}

void ViewerFileTransfer::handleMessage(const QString &text)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    // Text that fails to parse is reported. Valid JSON that is not an object with a text "type",
    // or has an unknown type, is dropped silently.
    if (parseError.error != QJsonParseError::NoError) {
        error(QStringLiteral("Dosya mesaji hatasi: ") + parseError.errorString());
        return;
    }
    if (!doc.isObject() || !doc.object().value(QLatin1String("type")).isString())
        return;
    const QJsonObject message = doc.object();
    const QString type = message.value(QLatin1String("type")).toString();
    if (type == QLatin1String("fileStart"))
        handleStart(message);
    else if (type == QLatin1String("fileChunk"))
        handleChunk(message);
    else if (type == QLatin1String("fileEnd"))
        handleEnd(message);
}

void ViewerFileTransfer::handleStart(const QJsonObject &message)
{
    const QString id = message.value(QLatin1String("id")).toString();
    const QJsonValue nameValue = message.value(QLatin1String("name"));
    const QString name = nameValue.isString() ? nameValue.toString() : QStringLiteral("dosya.bin");
    // A missing or non-number size reads as 0 and is refused below. A fraction is cut off: 10.7
    // becomes 10.
    const qint64 size = qint64(message.value(QLatin1String("size")).toDouble(0));
    const auto offered = m_expected.constFind(id);
    // Only an accepted offer may start, and not larger than it was offered.
    if (id.isEmpty() || size <= 0 || size > kMaxFileBytes || offered == m_expected.constEnd() || size > *offered) {
        error(QStringLiteral("Gecersiz dosya baslatma"));
        return;
    }
    // The offer is used up, so a second "fileStart" for this id is refused. A refused start leaves
    // the offer in place.
    m_expected.remove(id);
    Incoming in;
    in.name = name;
    in.size = size;
    // The size is bounded by kMaxFileBytes and by the offer here, so the reservation is too.
    in.bytes.reserve(size);
    m_incoming.insert(id, std::move(in));
    if (m_handlers.onProgress)
        m_handlers.onProgress(id, name, 0, size);
}

void ViewerFileTransfer::handleChunk(const QJsonObject &message)
{
    const QString id = message.value(QLatin1String("id")).toString();
    auto it = m_incoming.find(id);
    const QString data = message.value(QLatin1String("data")).toString();
    // Chunks for an unknown or dropped id, and empty data, are ignored without an error. "index"
    // is not read; chunks are appended in arrival order.
    if (it == m_incoming.end() || data.isEmpty())
        return;
    // AbortOnBase64DecodingErrors makes any invalid character fail instead of being skipped. The
    // transfer stays open after this error.
    const auto decoded = QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        error(QStringLiteral("Dosya mesaji hatasi: Base64"));
        return;
    }
    // Example: announced 20,000 bytes with 14,336 held; another 14,336 would make 28,672, so the
    // transfer is dropped and its later frames are ignored.
    if (it->bytes.size() + decoded.decoded.size() > it->size) {
        // More than announced: the sender is not keeping to its word.
        const QString name = it->name;
        m_incoming.erase(it);
        error(QStringLiteral("Dosya boyutu uyusmadi: ") + name);
        return;
    }
    it->bytes.append(decoded.decoded);
    if (m_handlers.onProgress)
        m_handlers.onProgress(id, it->name, it->bytes.size(), it->size);
}

void ViewerFileTransfer::handleEnd(const QJsonObject &message)
{
    const QString id = message.value(QLatin1String("id")).toString();
    auto it = m_incoming.find(id);
    if (it == m_incoming.end())
        return;
    // Taken out before the size check, so a short transfer is ended and forgotten as surely as a
    // complete one.
    Incoming in = std::move(*it);
    m_incoming.erase(it);
    if (in.bytes.size() != in.size) {
        error(QStringLiteral("Dosya boyutu uyusmadi: ") + in.name);
        return;
    }
    if (m_handlers.onProgress)
        m_handlers.onProgress(id, in.name, in.size, in.size);
    if (m_handlers.onFileReceived)
        m_handlers.onFileReceived(id, in.name, in.bytes);
}

QString ViewerFileTransfer::safeFileName(const QString &name)
{
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    QString out;
    out.reserve(name.size());
    for (const QChar c : name)
        out += (forbidden.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7f) ? QChar(u'_') : c;
    const QString trimmed = out.trimmed();
    bool onlyDots = true;
    for (const QChar c : trimmed)
        onlyDots = onlyDots && c == u'.';
    // The 255 limit counts UTF-8 bytes, so 200 two-byte characters (400 bytes) fall back. Trimming
    // only tests for blank or dot-only names like " .. "; a name that passes is returned with its
    // own blanks.
    if (trimmed.isEmpty() || onlyDots || out.toUtf8().size() > 255)
        return QStringLiteral("dosya.bin");
    return out;
}

} // namespace zuno
