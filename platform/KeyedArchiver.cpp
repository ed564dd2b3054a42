/*
 * Turns a value graph into a keyed archive. ArchiveWriter walks the graph depth-first and gives
 * each container, object and non-null leaf a new slot in its "$objects" list, referring to it by
 * index (a Uid). Slot 0 holds "$null", which every null refers to. Each distinct class chain is
 * written once and shared. archivedData wraps the list with the version, archiver name and root
 * reference and serializes it; archiveRootObject writes those bytes atomically to a file. Too deep
 * nesting or a raw Uid anywhere in the input yields nothing for the whole archive.
 */
#include "platform/KeyedArchiver.h"

#include <map>
#include <string>
#include <vector>

#include "platform/FileContents.h"

namespace platform {

namespace {

// Collects the "$objects" list of one archive.
class ArchiveWriter {
  public:
    // Slot 0 is taken first so that Uid{0}, which encode returns for Null, always refers to
    // "$null".
    ArchiveWriter() { _objects.emplace_back("$null"); }

    std::optional<Uid> encode(const Value& value, int depth);
    Array takeObjects() { return std::move(_objects); }

  private:
    // Appends an empty placeholder and gives its index, so a container takes its slot before its
    // children. Example: an array of two strings on a fresh writer takes 1, the strings take 2 and
    // 3, and the NSArray class description takes 4.
    Uid reserve() {
        _objects.emplace_back();
        return Uid{_objects.size() - 1};
    }
    Uid classUid(const std::vector<std::string>& chain);
    std::optional<Uid> encodeArray(const Array& items, int depth);
    std::optional<Uid> encodeDictionary(const Dictionary& entries, int depth);
    std::optional<Uid> encodeObject(const ArchivedObject& object, int depth);
    std::optional<Array> encodeAll(const Array& items, int depth);

    Array _objects;
    std::map<std::vector<std::string>, Uid> _classes;
};

// Class descriptions are keyed by the whole chain, so objects with equal chains share one entry.
// chain.front() is used as the class name, so the chain must not be empty.
Uid ArchiveWriter::classUid(const std::vector<std::string>& chain) {
    auto found = _classes.find(chain);
    if (found != _classes.end()) {
        return found->second;
    }
    Array names(chain.begin(), chain.end());
    Uid uid = reserve();
    _objects[uid.index] = Dictionary{{"$classname", chain.front()}, {"$classes", std::move(names)}};
    _classes.emplace(chain, uid);
    return uid;
}

// Returns the references in item order, encoded one level deeper than the container; the first
// item that cannot be encoded fails the whole list.
std::optional<Array> ArchiveWriter::encodeAll(const Array& items, int depth) {
    Array refs;
    refs.reserve(items.size());
    for (const Value& item : items) {
        auto uid = encode(item, depth + 1);
        if (!uid) {
            return std::nullopt;
        }
        refs.emplace_back(*uid);
    }
    return refs;
}

std::optional<Uid> ArchiveWriter::encodeArray(const Array& items, int depth) {
    Uid uid = reserve();
    auto refs = encodeAll(items, depth);
    if (!refs) {
        return std::nullopt;
    }
    // Filled through the index only after the children are encoded, since encoding them appends to
    // _objects and can move its elements.
    _objects[uid.index] =
        Dictionary{{"NS.objects", std::move(*refs)}, {"$class", classUid({"NSArray", "NSObject"})}};
    return uid;
}

std::optional<Uid> ArchiveWriter::encodeDictionary(const Dictionary& entries, int depth) {
    Uid uid = reserve();
    Array keys;
    Array values;
    for (const auto& [key, value] : entries) {
        keys.emplace_back(key);
        values.push_back(value);
    }
    // Each key is encoded as a string object of its own. All keys go first, then all values, and
    // NS.keys and NS.objects line up by position.
    auto keyRefs = encodeAll(keys, depth);
    auto valueRefs = encodeAll(values, depth);
    if (!keyRefs || !valueRefs) {
        return std::nullopt;
    }
    _objects[uid.index] = Dictionary{{"NS.keys", std::move(*keyRefs)},
                                     {"NS.objects", std::move(*valueRefs)},
                                     {"$class", classUid({"NSDictionary", "NSObject"})}};
    return uid;
}

std::optional<Uid> ArchiveWriter::encodeObject(const ArchivedObject& object, int depth) {
    Uid uid = reserve();
    Dictionary fields;
    for (const auto& [key, value] : object.fields()) {
        switch (value.kind()) {
            // Booleans, integers and reals go straight into the field rather than by reference. A
            // null field falls to the default case and refers to slot 0.
            case Value::Kind::Bool:
            case Value::Kind::Integer:
            case Value::Kind::Real:
                fields.append(key, value);
                break;
            default: {
                auto ref = encode(value, depth + 1);
                if (!ref) {
                    return std::nullopt;
                }
                fields.append(key, *ref);
            }
        }
    }
    fields.append("$class", classUid(object.classChain()));
    _objects[uid.index] = std::move(fields);
    return uid;
}

std::optional<Uid> ArchiveWriter::encode(const Value& value, int depth) {
    // Depth counts from 0 at the root; past the property-list limit the whole archive is refused.
    if (depth > PropertyList::kMaxDepth) {
        return std::nullopt;
    }
    switch (value.kind()) {
        case Value::Kind::Null:
            return Uid{0};
        case Value::Kind::Bool:
        case Value::Kind::Integer:
        case Value::Kind::Real:
        case Value::Kind::String:
        case Value::Kind::Data: {
            Uid uid = reserve();
            // Leaves are stored as they are, and equal strings are not merged: each occurrence
            // gets its own slot.
            _objects[uid.index] = value;
            return uid;
        }
        case Value::Kind::Date: {
            Uid uid = reserve();
            _objects[uid.index] =
                Dictionary{{"NS.time", value.asDate()->timeIntervalSinceReferenceDate()},
                           {"$class", classUid({"NSDate", "NSObject"})}};
            return uid;
        }
        case Value::Kind::Array:
            return encodeArray(*value.asArray(), depth);
        case Value::Kind::Dictionary:
            return encodeDictionary(*value.asDictionary(), depth);
        case Value::Kind::Object:
            return encodeObject(*value.asObject(), depth);
        // A Uid is an index into this archive's own list, which a value passed in cannot refer to,
        // so it is refused.
        case Value::Kind::Uid:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Data> KeyedArchiver::archivedData(const Value& root, PropertyList::Format format) {
    ArchiveWriter writer;
    auto rootUid = writer.encode(root, 0);
    if (!rootUid) {
        return std::nullopt;
    }
    Dictionary archive{{"$version", std::int64_t{100000}},
                       {"$archiver", "NSKeyedArchiver"},
                       {"$top", Dictionary{{"root", *rootUid}}},
                       {"$objects", writer.takeObjects()}};
    return PropertyList::serialize(archive, format);
}

bool KeyedArchiver::archiveRootObject(const Value& root, const std::filesystem::path& file) {
    // Uses the default binary format; nothing is written when encoding fails.
    auto bytes = archivedData(root);
    return bytes && FileContents::writeAtomically(file, *bytes);
}

}  // namespace platform
