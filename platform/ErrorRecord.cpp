/*
 * Converts an ErrorRecord to and from an archived object of class NSError, stored under three
 * fixed keys.
 */
#include "platform/ErrorRecord.h"

namespace platform {

namespace {
constexpr const char* kDomainKey = "NSDomain";
constexpr const char* kCodeKey = "NSCode";
constexpr const char* kUserInfoKey = "NSUserInfo";
}  // namespace

ArchivedObject ErrorRecord::archived() const {
    ArchivedObject object({"NSError", "NSObject"});
    object.encodeObject(kDomainKey, domain);
    object.encodeInt64(kCodeKey, code);
    object.encodeObject(kUserInfoKey, userInfo);
    return object;
}

std::optional<ErrorRecord> ErrorRecord::fromArchived(const Value& value) {
    const ArchivedObject* object = value.asObject();
    if (object == nullptr || !object->isKindOfClass("NSError")) {
        return std::nullopt;
    }
    Value domain = object->decodeObject(kDomainKey);
    // A missing or non-string domain rejects the whole value; the code and user info don't.
    if (domain.asString() == nullptr) {
        return std::nullopt;
    }
    ErrorRecord record;
    record.domain = *domain.asString();
    record.code = object->decodeInt64(kCodeKey);
    Value info = object->decodeObject(kUserInfoKey);
    // A user info that is not a dictionary is ignored, leaving the record's dictionary empty
    // rather than failing the decode.
    if (info.asDictionary() != nullptr) {
        record.userInfo = *info.asDictionary();
    }
    return record;
}

}  // namespace platform
