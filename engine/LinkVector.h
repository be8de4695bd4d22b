// LinkVector: a connector's ordered list of links, a vector of CLink* that keeps its first
// element inside the connector. Nearly every connector holds one link, and a trigger or a pull
// through a chain of components reads that list at every hop: with the link inside the
// connector the hop reads one cache line fewer (std::vector always keeps its elements in a
// block of their own). Lists of two links or more move to the heap, as a vector's would.
//
// The interface is the part of std::vector's that the connectors' users need, with the same
// meaning; a copy converts to and from std::vector<CLink*>. The object points into itself
// while the list is short, so a copy or assignment takes the elements, never the pointer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

class CLink;

class LinkVector
{
  public:
    using value_type = CLink*;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;
    using iterator = CLink**;
    using const_iterator = CLink* const*;

    LinkVector() = default;
    LinkVector(const LinkVector& other) { Assign(other.begin(), other.end()); }
    LinkVector(const std::vector<CLink*>& other)
    {
        Assign(other.data(), other.data() + other.size());
    }
    LinkVector& operator=(const LinkVector& other)
    {
        if (this != &other)
            Assign(other.begin(), other.end());
        return *this;
    }
    LinkVector& operator=(const std::vector<CLink*>& other)
    {
        Assign(other.data(), other.data() + other.size());
        return *this;
    }
    ~LinkVector() { Release(); }

    operator std::vector<CLink*>() const { return std::vector<CLink*>(begin(), end()); }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    CLink*& operator[](size_t i) { return m_data[i]; }
    CLink* operator[](size_t i) const { return m_data[i]; }
    CLink*& front() { return m_data[0]; }
    CLink* front() const { return m_data[0]; }
    CLink*& back() { return m_data[m_size - 1]; }
    CLink* back() const { return m_data[m_size - 1]; }
    CLink** data() { return m_data; }
    CLink* const* data() const { return m_data; }
    iterator begin() { return m_data; }
    iterator end() { return m_data + m_size; }
    const_iterator begin() const { return m_data; }
    const_iterator end() const { return m_data + m_size; }

    void push_back(CLink* link)
    {
        if (m_size == m_capacity)
            Grow();
        m_data[m_size++] = link;
    }
    void pop_back() { --m_size; }
    void clear() { m_size = 0; }
    iterator insert(const_iterator at, CLink* link)
    {
        const size_t i = static_cast<size_t>(at - m_data);
        push_back(link);
        std::rotate(m_data + i, m_data + m_size - 1, m_data + m_size);
        return m_data + i;
    }
    iterator erase(const_iterator at) { return erase(at, at + 1); }
    iterator erase(const_iterator first, const_iterator last)
    {
        const size_t i = static_cast<size_t>(first - m_data);
        const size_t n = static_cast<size_t>(last - first);
        std::copy(m_data + i + n, m_data + m_size, m_data + i);
        m_size -= static_cast<uint32_t>(n);
        return m_data + i;
    }
    // Removes every occurrence of the link (std::erase of a vector).
    void EraseEvery(CLink* link) { erase(std::remove(begin(), end(), link), end()); }

    friend bool operator==(const LinkVector& a, const LinkVector& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const LinkVector& a, const std::vector<CLink*>& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    void Assign(const_iterator first, const_iterator last)
    {
        clear();
        for (; first != last; ++first)
            push_back(*first);
    }
    void Grow()
    {
        const uint32_t capacity = m_capacity * 2;
        CLink** grown = new CLink*[capacity];
        for (uint32_t i = 0; i < m_size; ++i)
            grown[i] = m_data[i];
        Release();
        m_data = grown;
        m_capacity = capacity;
    }
    void Release()
    {
        if (m_data != &m_inline)
            delete[] m_data;
    }

    CLink** m_data = &m_inline;
    uint32_t m_size = 0;
    uint32_t m_capacity = 1;
    CLink* m_inline = nullptr;
};
