#pragma once

#include <QHash>

#include <array>

// A QHash or QMultiHash split into parts by the key. A hash that outgrows
// its buckets moves every entry at once: at a million entries that held the
// window for a fifth of a second while a pull brought papers in. Split, only
// one part grows at a time, by a sixty-fourth of the entries.
template<typename Hash> class PartedHash
{
public:
    using Key = typename Hash::key_type;
    static constexpr size_t Parts = 64;

    // The part that holds the key, or would.
    Hash &of(const Key &key) { return m_parts[partOf(key)]; }
    const Hash &of(const Key &key) const { return m_parts[partOf(key)]; }

    qsizetype size() const
    {
        qsizetype n = 0;
        for (const Hash &part : m_parts)
            n += part.size();
        return n;
    }

    void reserve(qsizetype size)
    {
        for (Hash &part : m_parts)
            part.reserve(size / qsizetype(Parts) + 1);
    }

private:
    // Seeded apart from the parts' own hashing, whose buckets go by the low
    // bits: keys of one part still spread over its buckets.
    static size_t partOf(const Key &key) { return qHash(key, size_t(0x9e3779b97f4a7c15ULL)) % Parts; }

    std::array<Hash, Parts> m_parts;
};
