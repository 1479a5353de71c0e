// The records that pass through a web client, and the locked arrays it keeps them in.
// Everything is copy-out: nobody outside a client holds a reference into its arrays.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <functional>
#include <vector>

// One entry of a client's request queue.
struct ApiRequest
{
    juce::URL url;
    juce::int32 kind = 1;  // 1 post, 3 download into target, 4 long post, 5 post handed back, 6 worker job
    juce::String target;   // full path a download writes; empty otherwise

    // Kind 5: the post's own time-out, and what the worker does with the reply text.
    int timeoutMs = 0;
    std::function<void (const juce::String&)> onReply;
    bool parametersInBody = true;  // else a GET with them in the query

    // Kind 6: work the worker does itself, posts included; nothing is stored or announced.
    std::function<void()> job;
};

// One stored reply. A copy shares the tree with the original, so a property a handler
// sets through a copy is seen by every holder of that reply.
struct ApiReply
{
    juce::int32 status = 0;
    juce::String replyText;
    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> payload;
    juce::ValueTree tree { "response" };
    juce::uint32 receivedAt = 0;  // millisecond counter when stored
    juce::URL url;
};

// The filters and page position of one store search.
struct SearchQuery
{
    juce::String searchText;
    juce::String auxText1;
    juce::String productName;
    juce::String artistName;
    juce::int32 artistId = -1;
    juce::String genre;
    juce::String auxText2;
    juce::int32 packId = -1;
    juce::int32 auxInt = 0;
    float auxNumber = 100.0f;
    float bpmLow = 0.0f;
    float bpmHigh = 0.0f;
    juce::String type;
    bool auxFlag1 = true;
    bool auxFlag2 = true;
    bool ownedOnly = false;
    juce::int32 page = 1;
    juce::int32 pages = 1;
    juce::int32 kind = 0;  // 0 clips, 1 clip packs, 2 presets, 3 preset packs
};

// The request text: the address with its parameters, in the order they were added.
juce::String requestTextOf (const juce::URL& url);

// The request address: the URL without its parameters.
juce::String requestAddressOf (const juce::URL& url);

// An array of records under a lock of its own. Every operation takes the lock for
// itself only, so an index read in one call may name another record in the next.
// Any thread.
template <typename Record>
class LockedRecordArray
{
public:
    LockedRecordArray() = default;

    // A snapshot taken under the source's lock; the copy has a lock of its own.
    LockedRecordArray (const LockedRecordArray& other) : records (other.copyAll()) {}

    LockedRecordArray& operator= (const LockedRecordArray& other)
    {
        if (this != &other)
        {
            auto snapshot = other.copyAll();
            const juce::ScopedLock sl (lock);
            records = std::move (snapshot);
        }

        return *this;
    }

    int size() const
    {
        const juce::ScopedLock sl (lock);
        return (int) records.size();
    }

    // A copy of record i, or a default record when i is out of range.
    Record operator[] (int i) const
    {
        const juce::ScopedLock sl (lock);
        return juce::isPositiveAndBelow (i, (int) records.size()) ? records[(size_t) i] : Record();
    }

    // A copy of the newest record, or a default record when there is none.
    Record getLast() const
    {
        const juce::ScopedLock sl (lock);
        return records.empty() ? Record() : records.back();
    }

    std::vector<Record> copyAll() const
    {
        const juce::ScopedLock sl (lock);
        return records;
    }

    void add (Record record)
    {
        const juce::ScopedLock sl (lock);
        records.push_back (std::move (record));
    }

    // Removes record i when it is still inside the array; later records move down.
    void remove (int i)
    {
        const juce::ScopedLock sl (lock);

        if (juce::isPositiveAndBelow (i, (int) records.size()))
            records.erase (records.begin() + i);
    }

    void removeFirst() { remove (0); }

    // A copy of the newest record that matches, or a default record when none does.
    template <typename Predicate>
    Record findLast (Predicate matches) const
    {
        const juce::ScopedLock sl (lock);

        for (auto i = records.size(); i > 0; --i)
            if (matches (records[i - 1]))
                return records[i - 1];

        return Record();
    }

    template <typename Predicate>
    void removeMatching (Predicate matches)
    {
        const juce::ScopedLock sl (lock);
        records.erase (std::remove_if (records.begin(), records.end(), matches), records.end());
    }

    // Removes every record that matches and appends the new one, as one step, so that two
    // threads storing for the same key never leave two records behind.
    template <typename Predicate>
    void replaceMatching (Predicate matches, Record record)
    {
        const juce::ScopedLock sl (lock);
        records.erase (std::remove_if (records.begin(), records.end(), matches), records.end());
        records.push_back (std::move (record));
    }

    void clear()
    {
        const juce::ScopedLock sl (lock);
        records.clear();
    }

    void ensureStorageAllocated (int count)
    {
        const juce::ScopedLock sl (lock);
        records.reserve ((size_t) count);
    }

private:
    juce::CriticalSection lock;
    std::vector<Record> records;
};

using ApiReplyArray = LockedRecordArray<ApiReply>;
using ApiRequestArray = LockedRecordArray<ApiRequest>;
