// The receiving side of file transfer as a state machine: accepted offers,
// then "fileStart" / "fileChunk" / "fileEnd" frames and raw text, in any order
// the input chooses. A file is only ever handed over when it was offered and
// accepted, with exactly the announced size, never above the offer, and the
// name it is saved under is a plain file name.

#include "FuzzSupport.h"

#include "Features/Remote/Data/FileTransfer.h"
#include "Features/Remote/Data/FileTransferSave.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QHash>

using namespace zuno;

namespace {

QString idFor(int n)
{
    // A few identifiers, so that frames of one transfer meet often.
    return n == 0 ? QString() : QStringLiteral("id-%1").arg(n);
}

QString frame(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

void checkSafeName(const QString &name)
{
    const QString safe = RemoteFileSavePlatform::safeFileName(name);
    FUZZ_CHECK(!safe.isEmpty() && safe != QLatin1String(".") && safe != QLatin1String(".."));
    for (const QChar c : safe)
        FUZZ_CHECK(c != QLatin1Char('/') && c != QLatin1Char('\\') && c.unicode() >= 0x20);
}

} // namespace

ZUNO_FUZZ_QT_ONLY()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > fuzz::kMaxInput)
        return 0;
    FuzzedDataProvider in(data, size);
    QHash<QString, qint64> offered;  // accepted offers: the largest size ever offered per id
    QHash<QString, qint64> announced; // size of the running transfer per id (from its first progress)
    int received = 0;

    RemoteFileTransfer transfer(
        [&](const QString &id, const QString &name, const QByteArray &bytes) {
            ++received;
            FUZZ_CHECK(offered.contains(id) && bytes.size() <= offered.value(id));
            FUZZ_CHECK(announced.contains(id) && bytes.size() == announced.value(id));
            FUZZ_CHECK(bytes.size() > 0 && bytes.size() <= RemoteFileTransfer::kMaxFileBytes);
            checkSafeName(name);
        },
        [&](const QString &id, const QString &, qint64 got, qint64 total) {
            FUZZ_CHECK(got >= 0 && got <= total);
            if (got == 0)
                announced.insert(id, total);
            FUZZ_CHECK(announced.value(id) == total);
        },
        [&](const QString &message) { FUZZ_CHECK(!message.isEmpty()); });

    while (in.remaining_bytes() > 0) {
        const QString id = idFor(in.ConsumeIntegralInRange(0, 4));
        switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0: {
            const qint64 offer = in.ConsumeIntegralInRange<qint64>(-1, 70000);
            if (transfer.expectIncoming(id, offer))
                offered.insert(id, qMax(offered.value(id, offer), offer));
            break;
        }
        case 1: {
            const std::string raw = in.ConsumeRandomLengthString(512);
            transfer.handleMessage(QString::fromUtf8(raw.data(), qsizetype(raw.size())));
            break;
        }
        case 2: {
            QJsonObject start{{QStringLiteral("type"), QStringLiteral("fileStart")}, {QStringLiteral("id"), id}};
            if (in.ConsumeBool()) {
                const std::string name = in.ConsumeRandomLengthString(64);
                start.insert(QStringLiteral("name"), QString::fromUtf8(name.data(), qsizetype(name.size())));
            }
            start.insert(QStringLiteral("size"), in.ConsumeBool() ? double(in.ConsumeIntegralInRange<qint64>(-1, 70000))
                                                                  : in.ConsumeFloatingPoint<double>());
            transfer.handleMessage(frame(start));
            break;
        }
        case 3: {
            const std::string chunk = in.ConsumeRandomLengthString(20000);
            const QByteArray bytes(chunk.data(), qsizetype(chunk.size()));
            const QString encoded = in.ConsumeBool() ? QString::fromLatin1(bytes.toBase64()) : QString::fromLatin1(bytes);
            transfer.handleMessage(frame({{QStringLiteral("type"), QStringLiteral("fileChunk")},
                                          {QStringLiteral("id"), id},
                                          {QStringLiteral("index"), in.ConsumeIntegral<int>()},
                                          {QStringLiteral("data"), encoded}}));
            break;
        }
        case 4:
            transfer.handleMessage(frame({{QStringLiteral("type"), QStringLiteral("fileEnd")}, {QStringLiteral("id"), id}}));
            break;
        case 5: {
            const std::string name = in.ConsumeRandomLengthString(128);
            checkSafeName(QString::fromUtf8(name.data(), qsizetype(name.size())));
            break;
        }
        }
        FUZZ_CHECK(transfer.incomingCount() <= RemoteFileTransfer::kMaxIncomingTransfers);
    }
    static_cast<void>(received);
    return 0;
}
