#pragma once

#include <cstddef>

// Keys of localized texts, made only from literals: "Key"_tk for a plain text, "Key"_tkn for a text
// that shows a count and has plural forms. Since no key can be built at run time, every key the
// program shows is written out in its sources, where the bundle test finds it and checks its English
// wording.
class TextKey;
class CountedTextKey;
consteval TextKey operator""_tk(const char *id, std::size_t);
consteval CountedTextKey operator""_tkn(const char *id, std::size_t);

class TextKey final {
public:
    constexpr const char *id() const { return m_id; }

private:
    consteval explicit TextKey(const char *id) : m_id(id) {}
    friend consteval TextKey operator""_tk(const char *id, std::size_t);

    const char *m_id;
};

class CountedTextKey final {
public:
    constexpr const char *id() const { return m_id; }

private:
    consteval explicit CountedTextKey(const char *id) : m_id(id) {}
    friend consteval CountedTextKey operator""_tkn(const char *id, std::size_t);

    const char *m_id;
};

consteval TextKey operator""_tk(const char *id, std::size_t)
{
    return TextKey(id);
}

consteval CountedTextKey operator""_tkn(const char *id, std::size_t)
{
    return CountedTextKey(id);
}
