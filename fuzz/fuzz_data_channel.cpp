// Data-channel messages as both sides route and read them: the input
// channels' routing with the host's runtime settings, the "files" routing with
// the offer and file-clipboard readers, and the clipboard channel.

#include "FuzzSupport.h"

#include "Features/Remote/Data/DataChannelMessages.h"
#include "Features/Remote/Data/HostRuntimeSettings.h"

#include <cmath>

using namespace zuno;

namespace {

void checkSettings(const HostRuntimeSettings &s)
{
    FUZZ_CHECK(s.targetFps >= 15 && s.targetFps <= 60);
    FUZZ_CHECK(s.resolutionScale >= 0.4 && s.resolutionScale <= 1.0);
    FUZZ_CHECK(s.keepAliveSeconds >= 0 && s.keepAliveSeconds <= 60);
    FUZZ_CHECK(s.maxFileBytes >= HostRuntimeSettings::kMiB && s.maxFileBytes <= 2048 * HostRuntimeSettings::kMiB);
    FUZZ_CHECK(s.maxFileMb() >= 1 && s.maxFileMb() <= 2048);
    static_cast<void>(s.hostMaySend());
    static_cast<void>(s.hostMayReceive());
}

} // namespace

ZUNO_FUZZ_QT_ONLY()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > fuzz::kMaxInput)
        return 0;
    using M = DataChannelMessages;
    // A binary message carries the same text as UTF-8.
    const QString text = M::textOfBinary(fuzz::bytes(data, size));

    const M::InputMessage input = M::routeInput(text);
    if (input.route != M::InputRoute::Settings)
        FUZZ_CHECK(!input.settings);
    if (input.settings) {
        HostRuntimeSettings settings;
        static_cast<void>(settings.apply(*input.settings));
        checkSettings(settings);
        // Applying the same map again changes nothing.
        HostRuntimeSettings again = settings;
        static_cast<void>(again.apply(*input.settings));
        FUZZ_CHECK(again.targetFps == settings.targetFps && again.maxFileBytes == settings.maxFileBytes
                   && again.keepAliveSeconds == settings.keepAliveSeconds);
    }

    const M::FilesMessage files = M::routeFiles(text);
    const M::FileOffer offer = M::readFileOffer(files.message);
    FUZZ_CHECK(std::llabs(offer.size) <= 9000000000000000LL);
    static_cast<void>(M::kibText(offer.size));
    static_cast<void>(M::accepted(files.message));
    static_cast<void>(M::id(files.message));
    const M::FileClipboardSet set = M::readFileClipboardSet(files.message);
    FUZZ_CHECK(std::llabs(set.size) <= 9000000000000000LL);
    static_cast<void>(M::kibText(set.size));
    if (files.route != M::FilesRoute::Transfer)
        FUZZ_CHECK(!M::type(files.message).isEmpty());

    if (const auto clip = M::clipboardText(text))
        FUZZ_CHECK(M::type(files.message) == QLatin1String("clipboard-sync"));

    // Every builder's text reads back as what was built.
    const M::FilesMessage decision = M::routeFiles(M::encode(M::fileDecision(offer.id, M::accepted(files.message))));
    FUZZ_CHECK(decision.route == M::FilesRoute::Decision && M::id(decision.message) == offer.id);
    const M::FilesMessage offerBack =
        M::routeFiles(M::encode(M::fileOffer(offer.id, offer.name.value_or(QString()), offer.size)));
    FUZZ_CHECK(offerBack.route == M::FilesRoute::Offer);
    FUZZ_CHECK(M::readFileOffer(offerBack.message).size == offer.size);
    // (Text with a lone surrogate cannot be written as UTF-8 unchanged.)
    if (const auto name = M::optionalText(files.message, QStringLiteral("text")); name && name->isValidUtf16()) {
        const auto back = M::clipboardText(M::encode(M::clipboardSync(*name)));
        FUZZ_CHECK(back && *back == *name);
    }
    return 0;
}
