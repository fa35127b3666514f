// The "legal" settings group that the window frame's footer links show.

#include "FuzzSupport.h"

#include "App/Widgets/DesktopWindowFrameState.h"

using namespace zuno;

ZUNO_FUZZ_QT_ONLY()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > fuzz::kMaxInput)
        return 0;
    const QJsonValue body = fuzz::decodeBody(fuzz::bytes(data, size));
    QHash<QString, DesktopWindowFrameState::LegalContent> legal;
    const bool ok = DesktopWindowFrameState::parseLegal(body, &legal);
    FUZZ_CHECK(ok == body.isArray());
    if (!ok) {
        FUZZ_CHECK(legal.isEmpty());
        return 0;
    }
    // Always the three contents, each with its fixed label and a title.
    const auto defaults = DesktopWindowFrameState::defaultItems();
    FUZZ_CHECK(legal.size() == 3);
    for (auto it = legal.cbegin(); it != legal.cend(); ++it) {
        FUZZ_CHECK(defaults.contains(it.key()));
        FUZZ_CHECK(it->label == defaults.value(it.key()).label);
        FUZZ_CHECK(!it->title.trimmed().isEmpty());
    }
    return 0;
}
