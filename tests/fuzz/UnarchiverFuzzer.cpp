// Feeds arbitrary bytes to everything that reads files other programs or people may hand us:
// the property-list reader, the keyed unarchiver and the decoders of our archived classes.

#include <cstddef>
#include <cstdint>

#include "model/OstrelAction.h"
#include "platform/ErrorRecord.h"
#include "platform/KeyedUnarchiver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    platform::Data data(bytes, bytes + size);
    auto root = platform::KeyedUnarchiver::unarchive(data);
    if (!root) {
        return 0;
    }
    if (auto action = model::OstrelAction::initWithCoder(*root)) {
        (void)action->isItemFiltered("/Volumes/Data/private/tmp");
        (void)action->encodeWithCoder();
    }
    (void)platform::ErrorRecord::fromArchived(*root);
    if (const platform::Array* items = root->asArray()) {
        for (const platform::Value& item : *items) {
            (void)platform::ErrorRecord::fromArchived(item);
            (void)model::OSLFilter::initWithCoder(item);
        }
    }
    return 0;
}
