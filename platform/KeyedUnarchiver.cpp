/*
 * Turns a keyed-archive property list back into values. unarchive checks the archive's outer shape
 * and hands its "$objects" list to ArchiveReader, which decodes from the root reference. decode
 * follows a Uid to its entry once and caches the result with its Extent. decodeInstance maps the
 * Foundation classes to plain values and other classes to archived objects, whose fields resolve
 * walks. A DecodeBudget sized from the input length is charged each time a value is placed into a
 * container, so a shared entry costs at every use. Any failure returns nothing for the whole
 * archive.
 */
#include "platform/KeyedUnarchiver.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/DecodeBudget.h"
#include "platform/FileContents.h"
#include "platform/PropertyList.h"

namespace platform {

namespace {

using Extent = DecodeBudget::Extent;

// Decodes each entry of "$objects" once. Every value made is counted into the value that holds
// it (DecodeBudget::Extent), so sharing keeps both the memory and the work in proportion to
// the file, and a value that would expand past the budget where it is used is refused.
class ArchiveReader {
  public:
    // The three per-entry vectors are indexed by Uid and sized once to the list; _objects is a
    // reference, so the list must outlive the reader.
    ArchiveReader(const Array& objects, std::size_t inputSize)
        : _objects(objects),
          _budget(inputSize),
          _decoded(objects.size()),
          _extents(objects.size()),
          _state(objects.size(), State::Fresh) {}

    // The root's extent goes into a throwaway container, but it is still checked against the depth
    // limit and the budget.
    std::optional<Value> decodeRoot(Uid uid) {
        Extent whole;
        return decode(uid, 0, whole);
    }

  private:
    // Fresh: not yet touched. InProgress: on the current decoding path, so meeting it again means
    // a cycle. Done: _decoded and _extents hold the result.
    enum class State : unsigned char { Fresh, InProgress, Done };
    // A resolved container with the extent it holds, kept so that each later use can be charged
    // again.
    struct Resolved {
        Value value;
        Extent extent;
    };
    // The names together with the budget size they cost; that size is added to every object that
    // uses the chain.
    struct ClassChain {
        std::shared_ptr<const std::vector<std::string>> names;
        std::uint64_t size = 0;
    };

    // Also counts the decoded value into its container's extent.
    std::optional<Value> decode(Uid uid, int depth, Extent& container);
    std::optional<Value> decodeEntry(const Value& entry, int depth, Extent& extent);
    std::optional<Value> decodeInstance(const Dictionary& fields, std::uint64_t classIndex,
                                        int depth, Extent& extent);
    std::optional<Value> resolve(const Value& value, int depth, Extent& container);
    std::optional<Resolved> resolveContainer(const Value& value, int depth);
    std::optional<Array> decodeRefs(const Value* refs, int depth, Extent& extent);
    const ClassChain* classChain(std::uint64_t classIndex, const std::string& name);

    const Array& _objects;
    DecodeBudget _budget;
    std::vector<Value> _decoded;
    std::vector<Extent> _extents;
    std::vector<State> _state;
    // Plain containers inside objects' fields, by the address of their shared contents: a
    // property list may refer to one from many objects, and each is resolved once.
    std::unordered_map<const void*, Resolved> _resolved;
    // Class chains by the index of their class description, shared by all its objects.
    std::unordered_map<std::uint64_t, ClassChain> _chains;
};

bool isOneOf(const std::string& name, std::initializer_list<std::string_view> names) {
    for (auto candidate : names) {
        if (name == candidate) {
            return true;
        }
    }
    return false;
}

// The extent of a value that holds no other.
Extent leafExtent(const Value& value) {
    // Strings and data count by their byte length; booleans, numbers and dates get a default
    // Extent.
    if (const std::string* text = value.asString()) {
        return Extent{DecodeBudget::leaf(text->size())};
    }
    if (const Data* bytes = value.asData()) {
        return Extent{DecodeBudget::leaf(bytes->size())};
    }
    return Extent{};
}

std::optional<Value> ArchiveReader::decode(Uid uid, int depth, Extent& container) {
    // A reference outside the list and nesting past the limit both fail before any state changes.
    if (uid.index >= _objects.size() || depth > PropertyList::kMaxDepth) {
        return std::nullopt;
    }
    auto i = static_cast<std::size_t>(uid.index);
    switch (_state[i]) {
        case State::InProgress:
            return std::nullopt;  // an object that contains itself
        case State::Fresh: {
            // Marked before decoding so that a reference back to this entry from inside it hits
            // InProgress.
            _state[i] = State::InProgress;
            auto value = decodeEntry(_objects[i], depth, _extents[i]);
            if (!value) {
                return std::nullopt;
            }
            _decoded[i] = std::move(*value);
            _state[i] = State::Done;
            break;
        }
        case State::Done:
            break;
    }
    // Decoded first in a shallow place, an object may be referred to from a deep one.
    if (depth + _extents[i].height > PropertyList::kMaxDepth ||
        !_budget.contain(container, _extents[i])) {
        return std::nullopt;
    }
    // Done entries are copied out at each reference. The check above charges the entry's extent
    // once per reference: a string referred to from three arrays is charged three times.
    return _decoded[i];
}

std::optional<Value> ArchiveReader::decodeEntry(const Value& entry, int depth, Extent& extent) {
    switch (entry.kind()) {
        case Value::Kind::String:
            // The "$null" marker decodes as null rather than as text, which is how references to
            // slot 0 become null.
            if (*entry.asString() == "$null") {
                return Value();
            }
            extent = leafExtent(entry);
            return entry;
        case Value::Kind::Bool:
        case Value::Kind::Integer:
        case Value::Kind::Real:
        case Value::Kind::Data:
        case Value::Kind::Date:
            extent = leafExtent(entry);
            return entry;
        case Value::Kind::Dictionary: {
            const Dictionary& fields = *entry.asDictionary();
            const Value* classRef = fields.find("$class");
            // An object entry must name its class by a Uid pointing at a dictionary inside the
            // list; decodeInstance and classChain then dereference that entry without checking it
            // again.
            if (classRef == nullptr || classRef->asUid() == nullptr ||
                classRef->asUid()->index >= _objects.size() ||
                _objects[classRef->asUid()->index].asDictionary() == nullptr) {
                return std::nullopt;
            }
            return decodeInstance(fields, classRef->asUid()->index, depth, extent);
        }
        // Arrays, Uids and nulls as bare entries are refused.
        default:
            return std::nullopt;
    }
}

// Every element must be a Uid. Elements are decoded one level deeper, and each is charged to the
// one extent of the container being built.
std::optional<Array> ArchiveReader::decodeRefs(const Value* refs, int depth, Extent& extent) {
    if (refs == nullptr || refs->asArray() == nullptr) {
        return std::nullopt;
    }
    Array items;
    items.reserve(refs->asArray()->size());
    for (const Value& ref : *refs->asArray()) {
        if (ref.asUid() == nullptr) {
            return std::nullopt;
        }
        auto item = decode(*ref.asUid(), depth + 1, extent);
        if (!item) {
            return std::nullopt;
        }
        items.push_back(std::move(*item));
    }
    return items;
}

const ArchiveReader::ClassChain* ArchiveReader::classChain(std::uint64_t classIndex,
                                                           const std::string& name) {
    // Cached by class description index, so the names are built and charged once and then shared
    // by pointer; decodeInstance charges the size to each object.
    if (auto known = _chains.find(classIndex); known != _chains.end()) {
        return &known->second;
    }
    const Dictionary& classInfo = *_objects[classIndex].asDictionary();
    std::vector<std::string> names;
    ClassChain chain;
    if (const Value* classes = classInfo.find("$classes"); classes && classes->asArray()) {
        for (const Value& c : *classes->asArray()) {
            if (c.asString() == nullptr ||
                !_budget.add(chain.size, DecodeBudget::leaf(c.asString()->size()))) {
                return nullptr;
            }
            names.push_back(*c.asString());
        }
    }
    // The chain always starts with $classname: when $classes is missing, empty or starts with
    // another name, the name is put in front. Example: "Foo" with $classes ["NSObject"] gives
    // ["Foo", "NSObject"].
    if (names.empty() || names.front() != name) {
        names.insert(names.begin(), name);
        if (!_budget.add(chain.size, DecodeBudget::leaf(name.size()))) {
            return nullptr;
        }
    }
    chain.names = std::make_shared<const std::vector<std::string>>(std::move(names));
    return &_chains.emplace(classIndex, std::move(chain)).first->second;
}

std::optional<Value> ArchiveReader::decodeInstance(const Dictionary& fields,
                                                   std::uint64_t classIndex, int depth,
                                                   Extent& extent) {
    const Dictionary& classInfo = *_objects[classIndex].asDictionary();
    const Value* nameValue = classInfo.find("$classname");
    if (nameValue == nullptr || nameValue->asString() == nullptr) {
        return std::nullopt;
    }
    const std::string& name = *nameValue->asString();

    // The text may be stored directly or as bytes; bytes are copied into the string as they are,
    // without conversion.
    if (isOneOf(name, {"NSString", "NSMutableString"})) {
        const Value* text = fields.find("NS.string");
        if (text != nullptr && text->asString() != nullptr) {
            extent = leafExtent(*text);
            return *text;
        }
        const Value* bytes = fields.find("NS.bytes");
        if (bytes != nullptr && bytes->asData() != nullptr) {
            extent = leafExtent(*bytes);
            return Value(std::string(bytes->asData()->begin(), bytes->asData()->end()));
        }
        return std::nullopt;
    }
    // Sets and ordered sets decode to plain arrays in their stored order.
    if (isOneOf(name, {"NSArray", "NSMutableArray", "NSSet", "NSMutableSet", "NSOrderedSet",
                       "NSMutableOrderedSet"})) {
        auto items = decodeRefs(fields.find("NS.objects"), depth, extent);
        return items ? std::optional<Value>(std::move(*items)) : std::nullopt;
    }
    if (isOneOf(name, {"NSDictionary", "NSMutableDictionary"})) {
        // Keys are counted as the strings they are, copied into each entry; a key left out
        // below as a duplicate is counted all the same, as the work was done.
        auto keys = decodeRefs(fields.find("NS.keys"), depth, extent);
        // Values are decoded only after the keys succeed; both are charged to the same extent.
        auto values = keys ? decodeRefs(fields.find("NS.objects"), depth, extent) : std::nullopt;
        if (!keys || !values || keys->size() != values->size()) {
            return std::nullopt;
        }
        Dictionary entries;
        std::unordered_set<std::string_view> seen;
        for (std::size_t i = 0; i < keys->size(); ++i) {
            // Only string keys are accepted; a key of any other kind fails the whole dictionary.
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
    // An integer NS.time is converted to double. A date sets no extent, so the one passed in is
    // left as it was.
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
            extent = leafExtent(*bytes);
            return *bytes;
        }
        // NS.data may instead refer to another entry holding the data. That entry is decoded
        // through the cache with its own holder extent, and this object takes the leaf extent of
        // the inner data.
        if (bytes != nullptr && bytes->asUid() != nullptr) {
            Extent holder;
            auto inner = decode(*bytes->asUid(), depth + 1, holder);
            if (inner && inner->asData() != nullptr) {
                extent = leafExtent(*inner);
                return inner;
            }
        }
        return std::nullopt;
    }

    // Any other class becomes an archived object: the size of its chain is charged first, then
    // each field together with the length of its key.
    const ClassChain* chain = classChain(classIndex, name);
    if (chain == nullptr || !_budget.add(extent.size, chain->size)) {
        return std::nullopt;
    }
    ArchivedObject object(chain->names);
    for (const auto& [key, value] : fields) {
        // $class was already used for the chain and is not kept as a field.
        if (key == "$class") {
            continue;
        }
        // Fields are resolved one level deeper. References decode through the cache, and plain
        // containers keep their shape.
        auto resolved = resolve(value, depth + 1, extent);
        if (!resolved || !_budget.add(extent.size, key.size())) {
            return std::nullopt;
        }
        object.encodeObject(key, std::move(*resolved));
    }
    return Value(std::move(object));
}

// A field of an object of an unknown class: references are followed, plain containers keep
// their shape with their references followed too.
std::optional<Value> ArchiveReader::resolve(const Value& value, int depth, Extent& container) {
    if (depth > PropertyList::kMaxDepth) {
        return std::nullopt;
    }
    if (const Uid* uid = value.asUid()) {
        return decode(*uid, depth, container);
    }
    // Arrays and dictionaries are keyed by the address of their contents inside the parsed list.
    // Other values have no such address and are charged directly as leaves.
    const void* contents = value.asArray() != nullptr ? static_cast<const void*>(value.asArray())
                                                      : value.asDictionary();
    if (contents == nullptr) {
        return _budget.contain(container, leafExtent(value)) ? std::optional(value) : std::nullopt;
    }
    // The first use builds and caches the resolution. Every use, the first included, charges its
    // extent to the container below.
    auto known = _resolved.find(contents);
    if (known == _resolved.end()) {
        auto fresh = resolveContainer(value, depth);
        if (!fresh) {
            return std::nullopt;
        }
        known = _resolved.emplace(contents, std::move(*fresh)).first;
    }
    const Resolved& r = known->second;
    if (depth + r.extent.height > PropertyList::kMaxDepth ||
        !_budget.contain(container, r.extent)) {
        return std::nullopt;
    }
    return r.value;
}

std::optional<ArchiveReader::Resolved> ArchiveReader::resolveContainer(const Value& value,
                                                                       int depth) {
    Extent extent;
    // Elements are resolved into a fresh extent rather than the caller's, so the cached extent is
    // the container's own and can be charged again wherever the container is used.
    if (const Array* items = value.asArray()) {
        Array resolved;
        resolved.reserve(items->size());
        for (const Value& item : *items) {
            auto r = resolve(item, depth + 1, extent);
            if (!r) {
                return std::nullopt;
            }
            resolved.push_back(std::move(*r));
        }
        return Resolved{Value(std::move(resolved)), extent};
    }
    // Only a dictionary can reach here, since resolve calls this only for values that have array
    // or dictionary contents.
    Dictionary resolved;
    for (const auto& [key, item] : *value.asDictionary()) {
        auto r = resolve(item, depth + 1, extent);
        if (!r || !_budget.add(extent.size, key.size())) {
            return std::nullopt;
        }
        resolved.append(key, std::move(*r));
    }
    return Resolved{Value(std::move(resolved)), extent};
}

}  // namespace

std::optional<Value> KeyedUnarchiver::unarchive(const Data& bytes) {
    auto plist = PropertyList::parse(bytes);
    const Dictionary* archive = plist ? plist->asDictionary() : nullptr;
    if (archive == nullptr) {
        return std::nullopt;
    }
    // A missing $archiver is accepted; one that is present must be the string NSKeyedArchiver.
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
    // The budget is sized from the byte length of the encoded input, not from the parsed list.
    ArchiveReader reader(*objects->asArray(), bytes.size());
    auto value = reader.decodeRoot(*root->asUid());
    // A root that decodes to null, such as a reference to "$null", counts as a failure.
    if (!value || value->isNull()) {
        return std::nullopt;
    }
    return value;
}

std::optional<Value> KeyedUnarchiver::unarchiveFile(const std::filesystem::path& file) {
    // The file is read with the property-list size limit as its cap, and an unread file gives
    // nothing.
    auto bytes = FileContents::read(file, PropertyList::kMaxFileSize);
    if (!bytes) {
        return std::nullopt;
    }
    return unarchive(*bytes);
}

}  // namespace platform
