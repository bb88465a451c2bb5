#pragma once
// TEntryIndex: the hash index beside the cache's entries, an open-addressing table of pointers
// in buckets of one cache line.
//
// A bucket holds seven items and a byte of each one's hash (its tag), the tags side by side in one
// word: a probe compares all seven at once, with no branch per slot, and dereferences an item (to
// compare its key) only when its tag agrees. At most three items per bucket on average keep a
// bucket rarely full, so a search and an insertion nearly always end in the home bucket, with no
// branch whose outcome depends on where the neighbours sit. An item that finds its home full goes
// to the next bucket with room, and every bucket it passes counts it: a search goes past a bucket
// only while it counts some, and erasing the item takes its counts back, so no tombstones remain
// and probe lengths depend on the items present, never on those gone (but for a count that
// reached 255, which stays). Items never move but when the index grows, so each item's owner
// keeps its position, and erasing it needs no search. Room is reserved before an item is linked
// (Reserve may throw, Insert never does), so the cache can make every allocation of an insertion
// before it changes anything; growing asks the owner for each item's hash again.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace bcd {

// Mixes all 64 bits of H into each of them (the finaliser of MurmurHash3).
[[nodiscard]] constexpr std::uint64_t MixBits(std::uint64_t H) noexcept {
    H ^= H >> 33U;
    H *= 0xFF51AFD7ED558CCDULL;
    H ^= H >> 33U;
    H *= 0xC4CEB9FE1A85EC53ULL;
    H ^= H >> 33U;
    return H;
}

// A key's bytes as the index reads them: whole 64-bit words, so that hashing and comparing take
// a handful of instructions for the short keys that are the usual case. Keys of eight bytes or
// more are their aligned words, then the last word again, shifted to the bytes that the others
// left (so no byte is read twice into one word); shorter ones are packed into one word.
// For two keys of one length, equal words mean equal bytes. Calls Use(Word) for each word, in
// order, until it returns false; returns whether every call returned true.
template <class TUse>
constexpr bool ForEachKeyWord(const char* P, std::size_t N, TUse&& Use) noexcept {
    const auto Load64 = [](const char* At) {
        std::uint64_t W = 0;
        std::memcpy(&W, At, sizeof W);
        return W;
    };
    if (N >= 8) {
        std::size_t I = 0;
        for (; I + 8 <= N; I += 8) {
            if (!Use(Load64(P + I))) {
                return false;
            }
        }
        if (I < N) {
            // The last word again, with the bytes already read dropped: at its low end on a
            // little-endian machine, at its high end on a big-endian one.
            const std::uint64_t Last = Load64(P + N - 8);
            const std::size_t Read = 8U * (8U - (N - I));
            if constexpr (std::endian::native == std::endian::big) {
                return Use(Last << Read);
            }
            return Use(Last >> Read);
        }
        return true;
    }
    if (N >= 4) {
        std::uint32_t Low = 0;
        std::uint32_t High = 0;
        std::memcpy(&Low, P, sizeof Low);
        std::memcpy(&High, P + N - 4, sizeof High);
        return Use((std::uint64_t{High} << 32U) | Low);
    }
    if (N > 0) {
        const auto Byte = [P](std::size_t I) { return std::uint64_t{static_cast<unsigned char>(P[I])}; };
        return Use(Byte(0) | (Byte(N / 2) << 8U) | (Byte(N - 1) << 16U));
    }
    return true;
}

// Whether two keys are the same bytes, compared a word at a time as ForEachKeyWord reads them:
// for short keys cheaper than a call of memcmp.
[[nodiscard]] inline bool SameKey(std::string_view A, std::string_view B) noexcept {
    const std::size_t N = A.size();
    if (B.size() != N) {
        return false;
    }
    const char* const P = A.data();
    const char* const Q = B.data();
    const auto Load64 = [](const char* At) {
        std::uint64_t W = 0;
        std::memcpy(&W, At, sizeof W);
        return W;
    };
    if (N >= 8) {
        for (std::size_t I = 0; I + 8 <= N; I += 8) {
            if (Load64(P + I) != Load64(Q + I)) {
                return false;
            }
        }
        return N % 8 == 0 || Load64(P + N - 8) == Load64(Q + N - 8);
    }
    if (N >= 4) {
        const auto Load32 = [](const char* At) {
            std::uint32_t W = 0;
            std::memcpy(&W, At, sizeof W);
            return W;
        };
        return Load32(P) == Load32(Q) && Load32(P + N - 4) == Load32(Q + N - 4);
    }
    for (std::size_t I = 0; I < N; ++I) {
        if (P[I] != Q[I]) {
            return false;
        }
    }
    return true;
}

// The index's hash of a key, from its words and its length, then mixed. (The cache's own CalcHash
// would not do: keys that differ in one digit share most of its bits, so an index on it would
// crowd them into a few slots.)
class TKeyHasher {
public:
    explicit constexpr TKeyHasher(std::size_t Length) noexcept : FH(0x9E3779B97F4A7C15ULL * (Length + 1)) {}
    constexpr void Add(std::uint64_t Word) noexcept {
        FH = (FH ^ Word) * 0xBF58476D1CE4E5B9ULL + 0x94D049BB133111EBULL;
    }
    [[nodiscard]] constexpr std::uint64_t Value() const noexcept { return MixBits(FH); }

private:
    std::uint64_t FH;
};

[[nodiscard]] inline std::uint64_t KeyIndexHash(std::string_view Key) noexcept {
    TKeyHasher Hasher(Key.size());
    ForEachKeyWord(Key.data(), Key.size(), [&Hasher](std::uint64_t W) {
        Hasher.Add(W);
        return true;
    });
    return Hasher.Value();
}

// Eight bytes, each below 0x80, with the letters A to Z lowered. With every byte below 0x80 no
// sum carries into the next byte: bit 7 of a byte of W + (0x80 - 'A') is set from 'A' on, of
// W + (0x7F - 'Z') from past 'Z' on, so their difference marks the capitals.
[[nodiscard]] constexpr std::uint64_t LowerAsciiWord(std::uint64_t W) noexcept {
    constexpr std::uint64_t Ones = 0x0101010101010101ULL;
    constexpr std::uint64_t High = 0x8080808080808080ULL;
    const std::uint64_t Upper = ((W + (0x80U - 'A') * Ones) ^ (W + (0x7FU - 'Z') * Ones)) & High;
    return W | (Upper >> 2U);
}

// A name's key under the ASCII rule (letters A to Z lowered, every other byte kept), as its words
// and their hash, made in one pass over the name and without a string: what a lookup of a short
// pure-ASCII name needs. Empty (Valid false) for a name with a byte from 0x80 on or longer than
// MaxBytes, which the caller keys the general way.
struct TAsciiKey {
    static constexpr std::size_t MaxBytes = 64;
    static constexpr std::size_t MaxWords = MaxBytes / 8 + 1;

    std::uint64_t Words[MaxWords];
    std::size_t WordCount = 0;
    std::size_t Length = 0;
    std::uint64_t Hash = 0;
    bool Valid = false;

    // Words past WordCount are left unset: a hit reads only the ones it made.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
    explicit TAsciiKey(std::string_view Name) noexcept {
        if (Name.size() > MaxBytes) {
            return;
        }
        constexpr std::uint64_t High = 0x8080808080808080ULL;
        TKeyHasher Hasher(Name.size());
        std::uint64_t AnyHigh = 0;
        ForEachKeyWord(Name.data(), Name.size(), [&](std::uint64_t W) {
            AnyHigh |= W;
            const std::uint64_t Lowered = LowerAsciiWord(W);  // meaningless unless every byte is ASCII
            Hasher.Add(Lowered);
            Words[WordCount++] = Lowered;
            return true;
        });
        if ((AnyHigh & High) != 0) {
            return;
        }
        Length = Name.size();
        Hash = Hasher.Value();
        Valid = true;
    }

    // Whether Key is this key.
    [[nodiscard]] bool Matches(std::string_view Key) const noexcept {
        if (Key.size() != Length) {
            return false;
        }
        std::size_t At = 0;
        return ForEachKeyWord(Key.data(), Key.size(), [this, &At](std::uint64_t W) { return W == Words[At++]; });
    }
};

// The index's hash of an object's address. Addresses are aligned and close together, so their
// low bits alone would crowd into few slots: mix them all down.
[[nodiscard]] inline std::uint64_t AddressIndexHash(const void* Address) noexcept {
    // One multiplication spreads the address over the high bits; folding them down brings them to
    // the low ones, which pick the slot. Cheaper than MixBits, and enough for addresses, whose
    // differences are no adversary's choice.
    const std::uint64_t H = std::uint64_t{reinterpret_cast<std::uintptr_t>(Address)} * 0x9E3779B97F4A7C15ULL;
    return H ^ (H >> 32U);
}

template <class T>
class TEntryIndex {
    struct TBucket;

public:
    // Where an item sits: its bucket times 8 plus its slot. It stays put until the item is erased
    // or the index grows, which tells the new one; the item keeps it, and its erasure and its
    // prefetch then need no search.
    using TPosition = std::uint32_t;

    // The item with this hash for which Match(const T&) holds, or nullptr. The home bucket, where
    // nearly every search ends, is searched here, inline in the caller; the rest out of line.
    template <class TMatch>
    [[nodiscard]] T* Find(std::uint64_t Hash, TMatch&& Match) const noexcept {
        if (FCount == 0) {
            return nullptr;
        }
        const std::size_t B = Home(Hash, FMask);
        const TBucket& Bucket = FBuckets[B];
        if (T* const Item = Bucket.Find(Bucket.SlotsTagged(TagOf(Hash)), Match)) {
            return Item;
        }
        if (Bucket.Overflow() == 0 || FMask == 0) {
            return nullptr;
        }
        return FindPast(Hash, B, Match);
    }

    // The first step of a search, for a caller whose searches mostly fail: its home bucket and the
    // slots there with its tag, in a few instructions and no call. MayHold then tells whether the
    // search can find anything at all, and Find goes on from there.
    struct TProbe {
        const TBucket* Bucket;
        std::uint64_t Tagged;
    };
    [[nodiscard]] TProbe Probe(std::uint64_t Hash) const noexcept {
        if (FCount == 0) {
            return {&EmptyBucket, 0};  // also where there are no buckets yet
        }
        const TBucket& Bucket = FBuckets[Home(Hash, FMask)];
        return {&Bucket, Bucket.SlotsTagged(TagOf(Hash))};
    }
    // False when the search certainly finds nothing: no item in its home bucket has its tag, and
    // no item placed past that bucket started there.
    [[nodiscard]] static bool MayHold(const TProbe& Start) noexcept {
        return Start.Tagged != 0 || Start.Bucket->Overflow() != 0;
    }
    // Find from Probe(Hash), where MayHold holds.
    template <class TMatch>
    [[nodiscard]] T* Find(const TProbe& Start, std::uint64_t Hash, TMatch&& Match) const noexcept {
        if (T* const Item = Start.Bucket->Find(Start.Tagged, Match)) {
            return Item;
        }
        if (Start.Bucket->Overflow() == 0 || FMask == 0) {
            return nullptr;
        }
        return FindPast(Hash, static_cast<std::size_t>(Start.Bucket - FBuckets.get()), Match);
    }

    // Asks the processor to fetch the bucket of an item at At ahead of its Erase soon after.
    void Prefetch(TPosition At) const noexcept { __builtin_prefetch(&FBuckets[At / 8U]); }

    // Makes room for Count items in all, so that inserting up to that many allocates nothing.
    // Growing places every item again by HashOf(const T&), which must give the hash it was
    // inserted under, and tells each its new place by Placed(T&, TPosition).
    template <class THashOf, class TPlaced>
    void Reserve(std::size_t Count, THashOf&& HashOf, TPlaced&& Placed) {
        if (Count <= FRoom) {
            return;
        }
        std::size_t Buckets = MinBuckets;
        while (Buckets * MaxPerBucket < Count) {
            if (Buckets > MaxBuckets / 2) {
                throw std::length_error("cache index: too many entries");
            }
            Buckets *= 2;
        }
        std::unique_ptr<TBucket[]> Old = std::exchange(FBuckets, std::make_unique<TBucket[]>(Buckets));
        const std::size_t OldBuckets = Old == nullptr ? 0 : FMask + 1;
        FMask = Buckets - 1;
        FRoom = MaxPerBucket * Buckets;
        for (std::size_t B = 0; B < OldBuckets; ++B) {
            for (T* const Item : Old[B].Items) {
                if (Item != nullptr) {
                    Placed(*Item, Place(HashOf(static_cast<const T&>(*Item)), Item));
                }
            }
        }
    }

    // Adds Item under Hash and gives its place. Requires room made by Reserve; Item must not be in
    // the index already.
    TPosition Insert(std::uint64_t Hash, T* Item) noexcept {
        ++FCount;
        return Place(Hash, Item);
    }

    // Removes the item at At, which was inserted under Hash.
    void Erase(std::uint64_t Hash, TPosition At) noexcept {
        const std::size_t B = At / 8U;
        const unsigned I = At % 8U;
        FBuckets[B].Items[I] = nullptr;
        FBuckets[B].Tags[I] = 0;
        --FCount;
        // The buckets it passed on its way in no longer send a search past them for it.
        for (std::size_t P = Home(Hash, FMask); P != B; P = (P + 1) & FMask) {
            FBuckets[P].LessOverflow();
        }
    }

    // Forgets every item and frees the buckets.
    void Clear() noexcept {
        FBuckets.reset();
        FMask = 0;
        FRoom = 0;
        FCount = 0;
    }

    [[nodiscard]] std::size_t Size() const noexcept { return FCount; }
    // Items the allocated buckets hold when full (buckets, a power of two, times their slots), or 0.
    [[nodiscard]] std::size_t Capacity() const noexcept { return FBuckets == nullptr ? 0 : (FMask + 1) * Slots; }

private:
    // The home bucket of Hash under Mask: its low bits. They fit a std::size_t even where it is
    // narrower than the hash (32-bit systems); a template, because where the two are as wide the
    // conversion is none, and a cast of it draws a warning.
    template <class THash>
    [[nodiscard]] static constexpr std::size_t Home(THash Hash, std::size_t Mask) noexcept {
        return static_cast<std::size_t>(Hash & Mask);
    }

    static constexpr unsigned Slots = 7;
    static constexpr std::uint8_t TagMask = 0xFF;
    static constexpr std::uint64_t Bytes = 0x0101010101010101ULL;
    static constexpr std::uint64_t Low7 = 0x7F7F7F7F7F7F7F7FULL;
    static constexpr std::uint64_t SlotBits = 0x0080808080808080ULL;  // the high bit of each slot's tag byte
    [[nodiscard]] static constexpr std::uint64_t ByteSwapped(std::uint64_t W) noexcept {
        std::uint64_t R = 0;
        for (unsigned I = 0; I < 8; ++I) {
            R = (R << 8U) | ((W >> (8U * I)) & TagMask);
        }
        return R;
    }

    // What a slot keeps of the hash: its top byte, which the bucket's low bits do not pick, with
    // the high bit set, so that no item's tag is that of a free slot (0).
    [[nodiscard]] static constexpr std::uint8_t TagOf(std::uint64_t Hash) noexcept {
        return static_cast<std::uint8_t>((Hash >> 56U) | 0x80U);
    }
    // The slot of the lowest of a set of SlotBits.
    [[nodiscard]] static constexpr unsigned SlotOf(std::uint64_t Set) noexcept {
        return static_cast<unsigned>(std::countr_zero(Set)) / 8U;
    }

    // One cache line (with 64-bit pointers exactly).
    struct alignas(64) TBucket {
        // Tags[0] to [6]: the slots' tags (0: free); Tags[7]: how many items placed past this
        // bucket start their search here or before, stuck at 255 once it gets there. While it is
        // not 0, a search that fails here goes on to the next bucket.
        std::uint8_t Tags[Slots + 1] = {};
        T* Items[Slots] = {};

        // The SlotBits of the slots whose tag is Tag, all seven compared at once: the bytes of
        // the tags' word ^ (Tag in every byte) that are 0 (exactly: no borrow runs from one to the
        // next).
        [[nodiscard]] std::uint64_t SlotsTagged(std::uint64_t Tag) const noexcept {
            const std::uint64_t X = TagWord() ^ (Tag * Bytes);
            return ~(((X & Low7) + Low7) | X | Low7) & SlotBits;
        }
        // The item among the slots Tagged (SlotsTagged) for which Match holds, or nullptr.
        template <class TMatch>
        [[nodiscard]] T* Find(std::uint64_t Tagged, TMatch& Match) const noexcept {
            for (std::uint64_t Candidates = Tagged; Candidates != 0; Candidates &= Candidates - 1) {
                T* const Item = Items[SlotOf(Candidates)];
                if (Match(static_cast<const T&>(*Item))) {
                    return Item;
                }
            }
            return nullptr;
        }
        // The SlotBits of the free slots: an item's tag has its high bit set, a free slot's is 0.
        [[nodiscard]] std::uint64_t FreeSlots() const noexcept { return ~TagWord() & SlotBits; }
        // The tags as one word, Tags[I] in byte I from the low end, as SlotOf counts.
        [[nodiscard]] std::uint64_t TagWord() const noexcept {
            std::uint64_t Word = 0;
            std::memcpy(&Word, Tags, sizeof Word);
            if constexpr (std::endian::native == std::endian::big) {
                Word = ByteSwapped(Word);
            }
            return Word;
        }
        [[nodiscard]] unsigned Overflow() const noexcept { return Tags[Slots]; }
        void MoreOverflow() noexcept {
            if (Tags[Slots] != TagMask) {
                ++Tags[Slots];
            }
        }
        void LessOverflow() noexcept {
            if (Tags[Slots] != TagMask) {
                --Tags[Slots];
            }
        }
    };
    // What a probe of an index without items starts from: no tags, no count.
    static constexpr TBucket EmptyBucket{};
    // Items per bucket before the index grows: 3 of 7 slots, so that a bucket is rarely full and
    // nearly every search ends in its home bucket.
    static constexpr std::size_t MaxPerBucket = 3;
    static constexpr std::size_t MinBuckets = 4;
    // The most buckets whose positions a TPosition holds.
    static constexpr std::size_t MaxBuckets = std::size_t{1} << 29U;

    // Find past the home bucket From, which counts items placed past it.
    template <class TMatch>
    [[gnu::noinline]] T* FindPast(std::uint64_t Hash, std::size_t From, TMatch& Match) const noexcept {
        const std::uint8_t Tag = TagOf(Hash);
        // Counts stuck at 255 could, in a table crowded by colliding hashes, send a search round
        // all buckets: it stops once it has seen each.
        std::size_t Left = FMask - 1;
        for (std::size_t B = (From + 1) & FMask;; B = (B + 1) & FMask) {
            const TBucket& Bucket = FBuckets[B];
            if (T* const Item = Bucket.Find(Bucket.SlotsTagged(Tag), Match)) {
                return Item;
            }
            if (Bucket.Overflow() == 0 || Left-- == 0) {
                return nullptr;
            }
        }
    }

    // Into the first bucket from Hash's home on that has a free slot; the load keeps one near.
    TPosition Place(std::uint64_t Hash, T* Item) noexcept {
        for (std::size_t B = Home(Hash, FMask);; B = (B + 1) & FMask) {
            TBucket& Bucket = FBuckets[B];
            const std::uint64_t Free = Bucket.FreeSlots();
            if (Free != 0) {
                const unsigned I = SlotOf(Free);
                Bucket.Tags[I] = TagOf(Hash);
                Bucket.Items[I] = Item;
                return PositionOf(B, I);
            }
            Bucket.MoreOverflow();
        }
    }
    // A template for the reason Home is one: where std::size_t is 32 bits the cast is none.
    template <class TSize>
    [[nodiscard]] static constexpr TPosition PositionOf(TSize Bucket, unsigned Slot) noexcept {
        return static_cast<TPosition>(Bucket * 8U + Slot);
    }

    std::unique_ptr<TBucket[]> FBuckets;
    std::size_t FMask = 0;  // buckets - 1
    std::size_t FRoom = 0;  // the items the buckets take before the index grows; 0 without buckets
    std::size_t FCount = 0;
};

}  // namespace bcd
