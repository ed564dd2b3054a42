#include "platform/KeyedUnarchiver.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/FileContents.h"
#include "platform/PropertyList.h"

namespace platform {

namespace {

class ArchiveReader {
  public:
    explicit ArchiveReader(const Array& objects)
        : _objects(objects), _decoded(objects.size()), _state(objects.size(), State::Fresh) {}

    std::optional<Value> decode(Uid uid, int depth);

  private:
    enum class State : unsigned char { Fresh, InProgress, Done };

    std::optional<Value> decodeEntry(const Value& entry, int depth);
    std::optional<Value> decodeInstance(const Dictionary& fields, const Dictionary& classInfo,
                                        int depth);
    std::optional<Value> resolve(const Value& value, int depth);
    std::optional<Array> decodeRefs(const Value* refs, int depth);

    const Array& _objects;
    std::vector<Value> _decoded;
    std::vector<State> _state;
};

bool isOneOf(const std::string& name, std::initializer_list<std::string_view> names) {
    for (auto candidate : names) {
        if (name == candidate) {
            return true;
        }
    }
    return false;
}

std::optional<Value> ArchiveReader::decode(Uid uid, int depth) {
    if (uid.index >= _objects.size() || depth > PropertyList::kMaxDepth) {
        return std::nullopt;
    }
    auto i = static_cast<std::size_t>(uid.index);
    switch (_state[i]) {
        case State::Done:
            return _decoded[i];
        case State::InProgress:
            return std::nullopt;  // an object that contains itself
        case State::Fresh:
            break;
    }
    _state[i] = State::InProgress;
    auto value = decodeEntry(_objects[i], depth);
    if (!value) {
        return std::nullopt;
    }
    _decoded[i] = *value;
    _state[i] = State::Done;
    return value;
}

std::optional<Value> ArchiveReader::decodeEntry(const Value& entry, int depth) {
    switch (entry.kind()) {
        case Value::Kind::String:
            if (*entry.asString() == "$null") {
                return Value();
            }
            return entry;
        case Value::Kind::Bool:
        case Value::Kind::Integer:
        case Value::Kind::Real:
        case Value::Kind::Data:
        case Value::Kind::Date:
            return entry;
        case Value::Kind::Dictionary: {
            const Dictionary& fields = *entry.asDictionary();
            const Value* classRef = fields.find("$class");
            if (classRef == nullptr || classRef->asUid() == nullptr ||
                classRef->asUid()->index >= _objects.size()) {
                return std::nullopt;
            }
            const Dictionary* classInfo = _objects[classRef->asUid()->index].asDictionary();
            if (classInfo == nullptr) {
                return std::nullopt;
            }
            return decodeInstance(fields, *classInfo, depth);
        }
        default:
            return std::nullopt;
    }
}

std::optional<Array> ArchiveReader::decodeRefs(const Value* refs, int depth) {
    if (refs == nullptr || refs->asArray() == nullptr) {
        return std::nullopt;
    }
    Array items;
    items.reserve(refs->asArray()->size());
    for (const Value& ref : *refs->asArray()) {
        if (ref.asUid() == nullptr) {
            return std::nullopt;
        }
        auto item = decode(*ref.asUid(), depth + 1);
        if (!item) {
            return std::nullopt;
        }
        items.push_back(std::move(*item));
    }
    return items;
}

std::optional<Value> ArchiveReader::decodeInstance(const Dictionary& fields,
                                                   const Dictionary& classInfo, int depth) {
    const Value* nameValue = classInfo.find("$classname");
    if (nameValue == nullptr || nameValue->asString() == nullptr) {
        return std::nullopt;
    }
    const std::string& name = *nameValue->asString();

    if (isOneOf(name, {"NSString", "NSMutableString"})) {
        const Value* text = fields.find("NS.string");
        if (text != nullptr && text->asString() != nullptr) {
            return *text;
        }
        const Value* bytes = fields.find("NS.bytes");
        if (bytes != nullptr && bytes->asData() != nullptr) {
            return Value(std::string(bytes->asData()->begin(), bytes->asData()->end()));
        }
        return std::nullopt;
    }
    if (isOneOf(name, {"NSArray", "NSMutableArray", "NSSet", "NSMutableSet", "NSOrderedSet",
                       "NSMutableOrderedSet"})) {
        auto items = decodeRefs(fields.find("NS.objects"), depth);
        return items ? std::optional<Value>(std::move(*items)) : std::nullopt;
    }
    if (isOneOf(name, {"NSDictionary", "NSMutableDictionary"})) {
        auto keys = decodeRefs(fields.find("NS.keys"), depth);
        auto values = decodeRefs(fields.find("NS.objects"), depth);
        if (!keys || !values || keys->size() != values->size()) {
            return std::nullopt;
        }
        Dictionary entries;
        std::unordered_set<std::string_view> seen;
        for (std::size_t i = 0; i < keys->size(); ++i) {
            const std::string* key = (*keys)[i].asString();
            if (key == nullptr) {
                return std::nullopt;
            }
            // The first of two equal keys wins; a lookup per key keeps large dictionaries linear.
            if (seen.insert(*key).second) {
                entries.append(*key, (*values)[i]);
            }
        }
        return Value(std::move(entries));
    }
    if (name == "NSDate") {
        const Value* time = fields.find("NS.time");
        if (time != nullptr && time->asReal() != nullptr) {
            return Value(Date(*time->asReal()));
        }
        if (time != nullptr && time->asInteger() != nullptr) {
            return Value(Date(static_cast<double>(*time->asInteger())));
        }
        return std::nullopt;
    }
    if (isOneOf(name, {"NSData", "NSMutableData"})) {
        const Value* bytes = fields.find("NS.data");
        if (bytes != nullptr && bytes->asData() != nullptr) {
            return *bytes;
        }
        if (bytes != nullptr && bytes->asUid() != nullptr) {
            auto inner = decode(*bytes->asUid(), depth + 1);
            if (inner && inner->asData() != nullptr) {
                return inner;
            }
        }
        return std::nullopt;
    }

    std::vector<std::string> chain;
    if (const Value* classes = classInfo.find("$classes"); classes && classes->asArray()) {
        for (const Value& c : *classes->asArray()) {
            if (c.asString() == nullptr) {
                return std::nullopt;
            }
            chain.push_back(*c.asString());
        }
    }
    if (chain.empty() || chain.front() != name) {
        chain.insert(chain.begin(), name);
    }
    ArchivedObject object(std::move(chain));
    for (const auto& [key, value] : fields) {
        if (key == "$class") {
            continue;
        }
        auto resolved = resolve(value, depth + 1);
        if (!resolved) {
            return std::nullopt;
        }
        object.encodeObject(key, std::move(*resolved));
    }
    return Value(std::move(object));
}

// A field of an object of an unknown class: references are followed, plain containers keep
// their shape with their references followed too.
std::optional<Value> ArchiveReader::resolve(const Value& value, int depth) {
    if (depth > PropertyList::kMaxDepth) {
        return std::nullopt;
    }
    if (const Uid* uid = value.asUid()) {
        return decode(*uid, depth);
    }
    if (const Array* items = value.asArray()) {
        Array resolved;
        resolved.reserve(items->size());
        for (const Value& item : *items) {
            auto r = resolve(item, depth + 1);
            if (!r) {
                return std::nullopt;
            }
            resolved.push_back(std::move(*r));
        }
        return Value(std::move(resolved));
    }
    if (const Dictionary* entries = value.asDictionary()) {
        Dictionary resolved;
        for (const auto& [key, item] : *entries) {
            auto r = resolve(item, depth + 1);
            if (!r) {
                return std::nullopt;
            }
            resolved.append(key, std::move(*r));
        }
        return Value(std::move(resolved));
    }
    return value;
}

}  // namespace

std::optional<Value> KeyedUnarchiver::unarchive(const Data& bytes) {
    auto plist = PropertyList::parse(bytes);
    const Dictionary* archive = plist ? plist->asDictionary() : nullptr;
    if (archive == nullptr) {
        return std::nullopt;
    }
    const Value* archiver = archive->find("$archiver");
    if (archiver != nullptr &&
        (archiver->asString() == nullptr || *archiver->asString() != "NSKeyedArchiver")) {
        return std::nullopt;
    }
    const Value* objects = archive->find("$objects");
    const Value* top = archive->find("$top");
    if (objects == nullptr || objects->asArray() == nullptr || top == nullptr ||
        top->asDictionary() == nullptr) {
        return std::nullopt;
    }
    const Value* root = top->asDictionary()->find("root");
    if (root == nullptr || root->asUid() == nullptr) {
        return std::nullopt;
    }
    ArchiveReader reader(*objects->asArray());
    auto value = reader.decode(*root->asUid(), 0);
    if (!value || value->isNull()) {
        return std::nullopt;
    }
    return value;
}

std::optional<Value> KeyedUnarchiver::unarchiveFile(const std::filesystem::path& file) {
    auto bytes = FileContents::read(file, PropertyList::kMaxFileSize);
    if (!bytes) {
        return std::nullopt;
    }
    return unarchive(*bytes);
}

}  // namespace platform
