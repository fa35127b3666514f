// Signaling messages as both sides read them: the channel's frame decoding,
// then every field reader of SignalingMessageReader, the ICE candidate record
// and the resume-token comparison.

#include "FuzzSupport.h"

#include "Features/Remote/Data/RemoteSignalingChannel.h"
#include "Features/Remote/Data/SignalingIceCandidate.h"
#include "Features/Remote/Data/SignalingMessageReader.h"
#include "Features/Remote/Data/SignalingResumeToken.h"

using namespace zuno;

namespace {

void checkCandidate(const SignalingIceCandidate &c)
{
    FUZZ_CHECK(!c.candidate().isEmpty());
    if (c.sdpMLineIndex())
        FUZZ_CHECK(*c.sdpMLineIndex() >= 0 && *c.sdpMLineIndex() <= 65535);
    // What a side sends for a candidate reads back as the same candidate on
    // the other side, and only the other side takes it.
    const auto back = SignalingIceCandidate::fromJson(c.toJson());
    FUZZ_CHECK(back && *back == c && back->key() == c.key());
    const QJsonObject fromHost = c.toIceMessage(true);
    FUZZ_CHECK(!SignalingMessageReader::hostAcceptsIce(fromHost) && SignalingMessageReader::viewerAcceptsIce(fromHost));
    const QJsonObject fromViewer = c.toIceMessage(false);
    FUZZ_CHECK(SignalingMessageReader::hostAcceptsIce(fromViewer) && !SignalingMessageReader::viewerAcceptsIce(fromViewer));
}

} // namespace

ZUNO_FUZZ_QT_ONLY()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > fuzz::kMaxInput)
        return 0;
    const QString frameText = fuzz::text(data, size);
    const RemoteSignalingChannel::DecodedFrame frame = RemoteSignalingChannel::decodeFrame(frameText);
    if (frame.kind == RemoteSignalingChannel::DecodedFrame::Kind::Invalid)
        FUZZ_CHECK(!frame.error.isEmpty());
    if (frame.kind != RemoteSignalingChannel::DecodedFrame::Kind::Object)
        return 0;
    const QJsonObject &m = frame.object;

    using R = SignalingMessageReader;
    const QString type = R::type(m);
    for (const QString &key : {QStringLiteral("reason"), QStringLiteral("by"), QStringLiteral("state"),
                               QStringLiteral("requestId"), QStringLiteral("code"), QStringLiteral("role")}) {
        static_cast<void>(R::text(m, key));
        const QString v = R::textOr(m, key, QStringLiteral("fallback"));
        FUZZ_CHECK(!v.trimmed().isEmpty());
    }
    static_cast<void>(R::isApproved(m));
    static_cast<void>(R::isSilentReconnect(m));
    // A message neither side takes would be a candidate lost; one both take
    // is only possible when "fromHost" says nothing about the sender.
    const bool host = R::hostAcceptsIce(m);
    const bool viewer = R::viewerAcceptsIce(m);
    FUZZ_CHECK(host || viewer);
    if (host && viewer) {
        const QJsonValue v = m.value(QLatin1String("fromHost"));
        FUZZ_CHECK(!v.isBool() && !(v.isString() && v.toString() == QLatin1String("true")));
        FUZZ_CHECK(!v.isString());
    }
    if (const auto candidate = R::iceCandidate(m))
        checkCandidate(*candidate);
    if (const auto sdp = R::sdp(m))
        FUZZ_CHECK(!sdp->isEmpty());
    if (const auto offer = R::snapshotOffer(m))
        FUZZ_CHECK(!offer->isEmpty());
    for (const SignalingIceCandidate &c : R::snapshotCandidates(m))
        checkCandidate(c);
    if (const auto token = R::resumeToken(m)) {
        FUZZ_CHECK(SignalingResumeToken::matches(*token, *token));
        FUZZ_CHECK(!SignalingResumeToken::matches(QString(), *token));
        FUZZ_CHECK(!SignalingResumeToken::matches(*token, *token + QLatin1Char('0')));
        static_cast<void>(SignalingResumeToken::matches(*token, type));
    }
    return 0;
}
