// The helpers that turn the rows of the connector-operation table (engine/ConnectorOps.def)
// into declarations and forwarders. A site (a class that takes part in the operations) defines
// KESTRUNE_CONNECTOR_OP to pick the rows and the column it serves, includes the table, and gets
// one declaration or definition per row. The ways several answers combine (first answer, every
// target, sum, OR, element-wise array sum) are written once here, in the fan_out templates,
// for the input connector, the output connector and the wireless pair alike.
#pragma once

#include "engine/ArraySums.h"

#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

// The empty answer of an operation that has nowhere to go.
template <class T> T Empty()
{
    if constexpr (!std::is_void_v<T>)
        return T{};
}

// ---- parameter lists of a row ----
// A row gives its parameters in two parenthesised parts, the ones before the connector index
// and the ones after it (most rows: none after). The connector's form has no index; the
// component's form puts it between the two parts.
#define KESTRUNE_OP_PREFIX_COMMA(...) __VA_OPT__(, __VA_ARGS__)
#define KESTRUNE_OP_DROP_FIRST(first, ...) __VA_ARGS__
#define KESTRUNE_OP_DROP_FIRST_I(...) KESTRUNE_OP_DROP_FIRST(__VA_ARGS__)
#define KESTRUNE_OP_JOIN(Lead, Tail)                                                               \
    KESTRUNE_OP_DROP_FIRST_I(_ KESTRUNE_OP_PREFIX_COMMA Lead KESTRUNE_OP_PREFIX_COMMA Tail)
#define KESTRUNE_OP_WITH_INDEX(Lead, Index, Tail)                                                  \
    KESTRUNE_OP_DROP_FIRST_I(_ KESTRUNE_OP_PREFIX_COMMA Lead, Index KESTRUNE_OP_PREFIX_COMMA Tail)

// ---- row filters ----
// KESTRUNE_OP_IF_PUSH_##Kind(x) keeps x for push rows, KESTRUNE_OP_IF_PULL_##Kind(x) for pulls.
#define KESTRUNE_OP_IF_PUSH_PUSH(...) __VA_ARGS__
#define KESTRUNE_OP_IF_PUSH_PULL(...)
#define KESTRUNE_OP_IF_PULL_PULL(...) __VA_ARGS__
#define KESTRUNE_OP_IF_PULL_PUSH(...)
// KESTRUNE_OP_SELECT_##Kind(push, pull) picks the form for the row's kind.
#define KESTRUNE_OP_SELECT_PUSH(Push, Pull) Push
#define KESTRUNE_OP_SELECT_PULL(Push, Pull) Pull
// KESTRUNE_OP_IF_PLAIN_##Site(x) keeps x only for a PLAIN site.
#define KESTRUNE_OP_IF_PLAIN_PLAIN(...) __VA_ARGS__
#define KESTRUNE_OP_IF_PLAIN_CUSTOM(...)
#define KESTRUNE_OP_IF_PLAIN_NONE(...)
// KESTRUNE_OP_IF_DECLARED_##Site(x) keeps x unless the site does not take part (NONE).
#define KESTRUNE_OP_IF_DECLARED_NONE(...)
#define KESTRUNE_OP_IF_DECLARED_EMPTY(...) __VA_ARGS__
#define KESTRUNE_OP_IF_DECLARED_CUSTOM(...) __VA_ARGS__
#define KESTRUNE_OP_IF_DECLARED_PLAIN(...) __VA_ARGS__
#define KESTRUNE_OP_IF_DECLARED_OWNER(...) __VA_ARGS__
#define KESTRUNE_OP_IF_DECLARED_EVERY(...) __VA_ARGS__
#define KESTRUNE_OP_IF_DECLARED_FIRST(...) __VA_ARGS__
#define KESTRUNE_OP_IF_DECLARED_FOLD(...) __VA_ARGS__
#define KESTRUNE_OP_IF_DECLARED_ANY(...) __VA_ARGS__
#define KESTRUNE_OP_IF_DECLARED_ARRAY(...) __VA_ARGS__

// KESTRUNE_OP_PICK_##Column(Base, In, Out, Link, Edge, Wire, Module) is the named site column.
#define KESTRUNE_OP_PICK_Base(Base, In, Out, Link, Edge, Wire, Module) Base
#define KESTRUNE_OP_PICK_In(Base, In, Out, Link, Edge, Wire, Module) In
#define KESTRUNE_OP_PICK_Out(Base, In, Out, Link, Edge, Wire, Module) Out
#define KESTRUNE_OP_PICK_Link(Base, In, Out, Link, Edge, Wire, Module) Link
#define KESTRUNE_OP_PICK_Edge(Base, In, Out, Link, Edge, Wire, Module) Edge
#define KESTRUNE_OP_PICK_Wire(Base, In, Out, Link, Edge, Wire, Module) Wire
#define KESTRUNE_OP_PICK_Module(Base, In, Out, Link, Edge, Wire, Module) Module
#define KESTRUNE_OP_CAT(A, B) KESTRUNE_OP_CAT_I(A, B)
#define KESTRUNE_OP_CAT_I(A, B) A##B
#define KESTRUNE_OP_IF_ANY_PUSH(...) __VA_ARGS__
#define KESTRUNE_OP_IF_ANY_PULL(...) __VA_ARGS__

// ---- declarations ----
// Inside a class, with KESTRUNE_CONNECTOR_OP(...) defined as one of these and the table
// included: a connector's or a link's members for the rows its Column takes part in, or a
// component's overrides for the rows of kind SiteKind (PUSH, PULL or ANY) its Column takes
// part in.
#define KESTRUNE_OP_MEMBERS(Column, Kind, Ret, Name, Lead, LeadArgs, IndexType, Tail, TailArgs,    \
                            Base, In, Out, Link, Edge, Wire, Module, Message)                      \
    KESTRUNE_OP_CAT(KESTRUNE_OP_IF_DECLARED_,                                                      \
                    KESTRUNE_OP_PICK_##Column(Base, In, Out, Link, Edge, Wire, Module))            \
    (KESTRUNE_OP_CONNECTOR_DECL(Ret, Name, Lead, Tail))
#define KESTRUNE_OP_OVERRIDES(SiteKind, Column, Kind, Ret, Name, Lead, LeadArgs, IndexType, Tail,  \
                              TailArgs, Base, In, Out, Link, Edge, Wire, Module, Message)          \
    KESTRUNE_OP_IF_##SiteKind##_##Kind(                                                            \
        KESTRUNE_OP_CAT(KESTRUNE_OP_IF_DECLARED_,                                                  \
                        KESTRUNE_OP_PICK_##Column(Base, In, Out, Link, Edge, Wire, Module))(       \
            KESTRUNE_OP_COMPONENT_DECL(Ret, Name, Lead, IndexType, Tail)))
// A component's override (the index named `index`) and a connector's or link's member.
#define KESTRUNE_OP_COMPONENT_DECL(Ret, Name, Lead, IndexType, Tail)                               \
    Ret Name(KESTRUNE_OP_WITH_INDEX(Lead, IndexType index, Tail)) override;
#define KESTRUNE_OP_CONNECTOR_DECL(Ret, Name, Lead, Tail) Ret Name(KESTRUNE_OP_JOIN(Lead, Tail));

// ---- definitions ----
// KESTRUNE_OP_DEFINE_##Site(Ret, Function, (parameters), Target, TargetCall, List, Call,
// Buffer) defines Function for a row whose site column reads Site:
//   EMPTY         the empty answer;
//   OWNER, PLAIN  Target->TargetCall, the empty answer when Target is null;
//   EVERY         Call on every element of List, in order;
//   FIRST         Call on the first element, the empty answer for an empty List;
//   FOLD          the answers summed (ints wrap around) or texts joined, from the empty one;
//   ANY           true at the first true answer (the rest are not asked), else false;
//   ARRAY         one element's array as it is; several summed element by element into the
//                 vector of Buffer() that the element type selects;
//   CUSTOM, NONE  nothing: written by hand, or not taken part in.
#define KESTRUNE_OP_DEFINE_NONE(...)
#define KESTRUNE_OP_DEFINE_CUSTOM(...)
#define KESTRUNE_OP_DEFINE_EMPTY(Ret, Function, Params, ...)                                       \
    Ret Function Params                                                                            \
    {                                                                                              \
        return Empty<Ret>();                                                                       \
    }
#define KESTRUNE_OP_DEFINE_OWNER(Ret, Function, Params, Target, TargetCall, ...)                   \
    Ret Function Params                                                                            \
    {                                                                                              \
        auto* const target = Target;                                                               \
        if (!target)                                                                               \
            return Empty<Ret>();                                                                   \
        return target->TargetCall;                                                                 \
    }
#define KESTRUNE_OP_DEFINE_PLAIN KESTRUNE_OP_DEFINE_OWNER
#define KESTRUNE_OP_DEFINE_EVERY(Ret, Function, Params, Target, TargetCall, List, Call, Buffer)    \
    Ret Function Params                                                                            \
    {                                                                                              \
        fan_out::Every(List, Call);                                                                \
    }
#define KESTRUNE_OP_DEFINE_FIRST(Ret, Function, Params, Target, TargetCall, List, Call, Buffer)    \
    Ret Function Params                                                                            \
    {                                                                                              \
        return fan_out::First<Ret>(List, Call);                                                    \
    }
#define KESTRUNE_OP_DEFINE_FOLD(Ret, Function, Params, Target, TargetCall, List, Call, Buffer)     \
    Ret Function Params                                                                            \
    {                                                                                              \
        return fan_out::Fold<Ret>(List, Call);                                                     \
    }
#define KESTRUNE_OP_DEFINE_ANY(Ret, Function, Params, Target, TargetCall, List, Call, Buffer)      \
    Ret Function Params                                                                            \
    {                                                                                              \
        return fan_out::Any(List, Call);                                                           \
    }
#define KESTRUNE_OP_DEFINE_ARRAY(Ret, Function, Params, Target, TargetCall, List, Call, Buffer)    \
    Ret Function Params                                                                            \
    {                                                                                              \
        return fan_out::ArraySum<Ret>(List, Call, Buffer);                                         \
    }

// ---- the ways answers combine ----
// List is a vector of the elements an operation fans out to (links, senders, receivers); it
// is indexed afresh on every step, so an operation that changes the list stays valid.
namespace fan_out
{
template <class List, class Call> void Every(const List& list, Call call)
{
    for (size_t i = 0; i < list.size(); ++i)
        call(list[i]);
}

template <class Ret, class List, class Call> Ret First(const List& list, Call call)
{
    if (list.empty())
        return Empty<Ret>();
    return call(list.front());
}

inline void Add(float& sum, float v)
{
    array_sums::AddFloat(sum, v);
}
inline void Add(int32_t& sum, int32_t v)
{
    array_sums::AddInt(sum, v);
}
inline void Add(CString& sum, const CString& v)
{
    array_sums::AppendText(sum, v);
}

template <class Ret, class List, class Call> Ret Fold(const List& list, Call call)
{
    Ret result{};
    for (size_t i = 0; i < list.size(); ++i)
        Add(result, call(list[i]));
    return result;
}

template <class List, class Call> bool Any(const List& list, Call call)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (call(list[i]))
            return true;
    return false;
}

template <class Ret, class List, class Call, class Buffer>
Ret ArraySum(const List& list, Call call, Buffer buffer)
{
    using Element = typename std::remove_pointer_t<Ret>::value_type;
    if (list.size() < 2)
        return list.empty() ? nullptr : call(list.front());
    return array_sums::Sum(list, buffer().template Array<Element>(), call,
                           [](Element& sum, const Element& v) { Add(sum, v); });
}
} // namespace fan_out
