#include "defaults/defaults_store.h"

#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

#include "base/ending.h"
#include "defaults/locked_replace.h"
#include "defaults/plist_file.h"
#include "defaults/plist_value.h"
#include "defaults/value_coercion.h"

namespace kelvary {

namespace {

using plist::Dict;
using plist::NodePtr;

// A copy of the dictionary with the given keys laid over it, in place or after the others.
NodePtr Merged(const NodePtr& disk, const Dict& changes) {
    Dict merged = std::get<Dict>(disk->value);
    std::unordered_map<std::string_view, std::size_t> places;
    places.reserve(merged.items.size());
    for (std::size_t i = 0; i < merged.items.size(); ++i) {
        places.emplace(merged.items[i].name().text, i);
    }
    for (const Dict::Item& change : changes.items) {
        const auto found = places.find(change.name().text);
        if (found != places.end()) {
            merged.items[found->second].value = change.value;
        } else {
            merged.items.push_back(change);
        }
    }
    return plist::Make(std::move(merged));
}

}  // namespace

struct DefaultsStore::Impl {
    // The file's contents as last read or written, and which file that was (none: read it).
    NodePtr disk = plist::Make(Dict{});
    std::optional<FileIdentity> disk_identity;
    // Keys set here and not yet written; they win over the disk.
    Dict pending;

    void RefreshFromDisk(const std::string& path) {
        if (disk_identity && *disk_identity == StatIdentity(path)) return;
        // A program that is ending makes do with what it has: each look-up would otherwise start
        // reading a huge file anew only to give up.
        if (EndingRequested()) return;
        PlistFile file = ReadPlistFile(path);
        disk = std::move(file.dictionary);
        // A file that could not be read is tried again at the next read.
        if (file.kind == PlistFileKind::kError || file.kind == PlistFileKind::kGaveUp) {
            disk_identity.reset();
        } else {
            disk_identity = file.identity;
        }
    }

    const plist::Node* Lookup(const std::string& path, std::string_view key) {
        const std::string name = StoredText(key);
        if (const NodePtr* node = pending.Find(name)) return node->get();
        RefreshFromDisk(path);
        const NodePtr* node = std::get<Dict>(disk->value).Find(name);
        return node == nullptr ? nullptr : node->get();
    }

    void Set(std::string_view key, NodePtr node) {
        std::string name = StoredText(key);
        for (Dict::Item& item : pending.items) {
            if (item.name().text == name) {
                item.value = std::move(node);
                return;
            }
        }
        pending.items.push_back(
            {plist::Make(plist::String{std::move(name), false}), std::move(node)});
    }
};

DefaultsStore::DefaultsStore(std::string path)
    : path_(std::move(path)), impl_(std::make_unique<Impl>()) {}

DefaultsStore::~DefaultsStore() = default;

std::int64_t DefaultsStore::IntegerForKey(std::string_view key) {
    const plist::Node* node = impl_->Lookup(path_, key);
    return node == nullptr ? 0 : IntegerOfValue(*node);
}

std::string DefaultsStore::StringForKey(std::string_view key) {
    const plist::Node* node = impl_->Lookup(path_, key);
    return node == nullptr ? std::string() : TextOfValue(*node);
}

void DefaultsStore::SetInteger(std::string_view key, std::int64_t value) {
    impl_->Set(key, plist::Make(plist::Integer::Of(value)));
}

void DefaultsStore::SetString(std::string_view key, std::string_view value) {
    impl_->Set(key, plist::Make(plist::String{StoredText(value), false}));
}

Status DefaultsStore::Synchronize() {
    Impl& d = *impl_;
    if (d.pending.items.empty()) return {};

    Result<ReplaceLock> lock = ReplaceLock::Take(path_);
    if (!lock) return lock.failure();

    PlistFile disk = ReadPlistFile(path_);
    switch (disk.kind) {
        case PlistFileKind::kDirectory:
            return Failure{path_ + " is a directory"};
        case PlistFileKind::kNotRegular:
            return Failure{path_ + " is not a regular file"};
        case PlistFileKind::kError:
            // Writing over a file that could not be read would lose whatever it holds.
            return Failure{disk.reason};
        case PlistFileKind::kGaveUp:
            return Failure{"the program is ending; " + path_ + " is left as it was"};
        case PlistFileKind::kMissing:
        case PlistFileKind::kDictionary:
        case PlistFileKind::kUnreadable:
            break;
    }

    NodePtr merged = Merged(disk.dictionary, d.pending);
    Result<std::string> bytes = EncodeChecked(merged, path_);
    if (!bytes) return bytes.failure();
    Result<Replacement> replaced =
        ReplaceFile(path_, bytes.value(), disk.kind == PlistFileKind::kUnreadable);
    if (!replaced) return replaced.failure();

    // The file now holds every key set here, whatever happens to the folder's flush.
    if (replaced->kept_aside) kept_aside_ = replaced->kept_aside;
    d.disk = std::move(merged);
    d.disk_identity = replaced->identity;
    d.pending = Dict{};
    return replaced->folder_flushed;
}

}  // namespace kelvary
