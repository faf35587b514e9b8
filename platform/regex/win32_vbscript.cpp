// The VBScript-dialect engine on the "VBScript.RegExp" COM object, driven through IDispatch.
#include <windows.h>

#include <oaidl.h>
#include <objbase.h>
#include <oleauto.h>

#include <algorithm>
#include <initializer_list>

#include "platform/regex/regex_engine.h"

namespace platform::regex {

namespace {

// COM for the calling thread, for as long as the engine lives. S_FALSE (already initialised on
// this thread) is balanced too; RPC_E_CHANGED_MODE (the thread is in the multithreaded
// apartment) is usable as it is and needs no CoUninitialize.
class ComScope {
  public:
    ComScope() : initialized_(SUCCEEDED(CoInitialize(nullptr))) {}
    ~ComScope() {
        if (initialized_) {
            CoUninitialize();
        }
    }
    // A copy would run a second CoUninitialize for a single successful CoInitialize.
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

  private:
    // True only when CoInitialize returned S_OK or S_FALSE, so the destructor undoes exactly what
    // the constructor took and nothing on RPC_E_CHANGED_MODE.
    bool initialized_;
};

// Releases the one reference a Dispatch holds; take_dispatch adds that reference before wrapping,
// so the reference a VARIANT keeps is never released twice.
struct DispatchReleaser {
    void operator()(IDispatch* object) const { object->Release(); }
};
using Dispatch = std::unique_ptr<IDispatch, DispatchReleaser>;

// Owns one VARIANT: VariantClear in the destructor frees a held BSTR or releases a held interface,
// which is why every setter clears before it overwrites and why copying is deleted.
class Variant {
  public:
    Variant() { VariantInit(&value_); }
    ~Variant() { VariantClear(&value_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    VARIANT* get() { return &value_; }
    VARIANT& operator*() { return value_; }

  private:
    VARIANT value_;
};

// A BSTR variant holding `text` (which may contain NUL characters).
bool set_text(Variant& variant, std::u16string_view text) {
    // SysAllocStringLen copies exactly text.size() code units, so embedded NULs survive where a
    // length-less copy would stop at the first one.
    BSTR bstr = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                                  static_cast<UINT>(text.size()));
    if (bstr == nullptr) {
        return false;
    }
    // The old value is cleared only after the allocation succeeded, so on failure the variant
    // keeps what it held.
    VariantClear(variant.get());
    (*variant).vt = VT_BSTR;
    (*variant).bstrVal = bstr;
    return true;
}

void set_bool(Variant& variant, bool value) {
    VariantClear(variant.get());
    (*variant).vt = VT_BOOL;
    (*variant).boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

void set_int(Variant& variant, LONG value) {
    VariantClear(variant.get());
    (*variant).vt = VT_I4;
    (*variant).lVal = value;
}

// Calls member `name` of `object`. `args` are in call order (reversed here as Invoke wants).
HRESULT invoke(IDispatch* object, const wchar_t* name, WORD flags, VARIANT* result,
               std::initializer_list<VARIANT*> args = {}) {
    if (object == nullptr) {
        return E_POINTER;
    }
    // The name is resolved again on every call; no DISPID is cached.
    DISPID id = DISPID_UNKNOWN;
    auto* member = const_cast<LPOLESTR>(name);
    HRESULT hr = object->GetIDsOfNames(IID_NULL, &member, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) {
        return hr;
    }
    // Invoke wants the last argument first; at most two are copied, and the walk starts at the
    // end, so Replace(source, with) becomes reversed = {with, source}.
    VARIANT reversed[2];
    UINT count = 0;
    for (auto it = args.end(); it != args.begin() && count < 2;) {
        --it;
        reversed[count++] = **it;  // a shallow copy: the caller keeps ownership
    }
    // IDispatch expects the value of a property put to be passed as the named argument
    // DISPID_PROPERTYPUT, so every put here names its single argument that way.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{};
    params.rgvarg = count > 0 ? reversed : nullptr;
    params.cArgs = count;
    if (flags & DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &named;
        params.cNamedArgs = 1;
    }
    // No EXCEPINFO or argument-error index is asked for, so the HRESULT is the only report of a
    // failure.
    return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, nullptr,
                          nullptr);
}

bool put(IDispatch* object, const wchar_t* name, Variant& value) {
    // A put returns nothing, so no result VARIANT is passed.
    return SUCCEEDED(invoke(object, name, DISPATCH_PROPERTYPUT, nullptr, {value.get()}));
}

// Property `name` (or indexed item) converted to `type`; false when the read fails.
bool get(IDispatch* object, const wchar_t* name, VARTYPE type, Variant& out,
         VARIANT* index = nullptr) {
    // Both flags together let one call read a plain property or call a parameterised member such
    // as Item(index).
    const WORD flags = DISPATCH_PROPERTYGET | DISPATCH_METHOD;
    HRESULT hr = index ? invoke(object, name, flags, out.get(), {index})
                       : invoke(object, name, flags, out.get());
    if (FAILED(hr)) {
        return false;
    }
    // VT_EMPTY as the wanted type means any type is accepted as returned; otherwise the value is
    // converted in place.
    if (type == VT_EMPTY || (*out).vt == type) {
        return true;
    }
    return SUCCEEDED(VariantChangeType(out.get(), out.get(), 0, type));
}

bool get_int(IDispatch* object, const wchar_t* name, long& value) {
    Variant out;
    if (!get(object, name, VT_I4, out)) {
        return false;
    }
    value = (*out).lVal;
    return true;
}

bool get_text(IDispatch* object, const wchar_t* name, std::u16string& value) {
    Variant out;
    if (!get(object, name, VT_BSTR, out)) {
        return false;
    }
    const BSTR bstr = (*out).bstrVal;
    // A null BSTR stands for the empty string, so it is read as length zero.
    value.assign(reinterpret_cast<const char16_t*>(bstr), bstr ? SysStringLen(bstr) : 0);
    return true;
}

// Returns null for anything but a non-null object; the AddRef gives the holder its own reference
// while the Variant still releases its own when cleared.
Dispatch take_dispatch(Variant& variant) {
    if ((*variant).vt != VT_DISPATCH || (*variant).pdispVal == nullptr) {
        return nullptr;
    }
    IDispatch* object = (*variant).pdispVal;
    object->AddRef();
    return Dispatch(object);
}

// Item `index` (from 0) of a collection as an object.
Dispatch get_item(IDispatch* collection, long index) {
    Variant argument;
    set_int(argument, index);
    Variant out;
    if (!get(collection, L"Item", VT_EMPTY, out, argument.get())) {
        return nullptr;
    }
    return take_dispatch(out);
}

bool read_match(IDispatch* item, Match& match) {
    // FirstIndex is rejected when negative so the cast to size_t below cannot wrap.
    long first_index = 0;
    if (!get_text(item, L"Value", match.value) || !get_int(item, L"FirstIndex", first_index) ||
        first_index < 0) {
        return false;
    }
    match.first_index = static_cast<std::size_t>(first_index);
    Variant submatches_value;
    if (!get(item, L"SubMatches", VT_EMPTY, submatches_value)) {
        return false;
    }
    Dispatch submatches = take_dispatch(submatches_value);
    long count = 0;
    if (!submatches || !get_int(submatches.get(), L"Count", count)) {
        return false;
    }
    // The groups are sized to Count first, so a group that took no part stays default (matched
    // false) at its own position and group numbers stay aligned; a negative Count gives no groups
    // and the loop does not run.
    match.groups.resize(static_cast<std::size_t>(std::max(count, 0L)));
    for (long g = 0; g < count; ++g) {
        Variant argument;
        set_int(argument, g);
        Variant out;
        if (!get(submatches.get(), L"Item", VT_EMPTY, out, argument.get())) {
            return false;
        }
        Group& group = match.groups[static_cast<std::size_t>(g)];
        // A group that took no part in the match comes back as Empty.
        if ((*out).vt == VT_EMPTY || (*out).vt == VT_NULL) {
            continue;
        }
        // Any non-text value is converted to a BSTR; a failed conversion fails the whole match.
        if ((*out).vt != VT_BSTR && FAILED(VariantChangeType(out.get(), out.get(), 0, VT_BSTR))) {
            return false;
        }
        const BSTR bstr = (*out).bstrVal;
        group.matched = true;
        group.value.assign(reinterpret_cast<const char16_t*>(bstr), bstr ? SysStringLen(bstr) : 0);
    }
    return true;
}

}  // namespace

struct Engine::Impl {
    ComScope com;  // first member: COM stays initialised until the object below is released
    Dispatch regexp;
    // Kept so that the budget checks in execute and replace use the same ignore_case that was set
    // on the object.
    Options options;
};

namespace {

// The search budget: VBScript.RegExp cannot be stopped once it runs, so a search whose work
// bound is over the budget is not handed to it (regex_engine.h).
bool within_budget(NativeView pattern, NativeView subject, const Options& options) {
    // search_work_bound yields a double, so the integer budget is widened to compare.
    return search_work_bound(pattern, subject, options.ignore_case) <=
           static_cast<double>(kSearchBudget);
}

}  // namespace

Engine::Engine() {
    try {
        // An allocation failure leaves impl_ null; execute and replace then return nullopt until a
        // prepare succeeds.
        impl_ = std::make_unique<Impl>();
    } catch (...) {
        // prepare() tries again
    }
}

Engine::~Engine() = default;

bool Engine::prepare(NativeView pattern, const Options& options) {
    try {
        if (!impl_) {
            impl_ = std::make_unique<Impl>();
        }
        pattern_.assign(pattern);
        // A fresh object for every pattern, as a new RegExp would be.
        impl_->regexp.reset();
        CLSID clsid;
        if (FAILED(CLSIDFromProgID(L"VBScript.RegExp", &clsid))) {
            return false;
        }
        IDispatch* object = nullptr;
        if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                    reinterpret_cast<void**>(&object))) ||
            object == nullptr) {
            return false;
        }
        impl_->regexp.reset(object);
        impl_->options = options;
        // One Variant is reused for every property; each setter clears the previous value first.
        Variant value;
        set_bool(value, options.ignore_case);
        put(object, L"IgnoreCase", value);
        set_bool(value, options.multiline);
        put(object, L"Multiline", value);
        set_bool(value, options.global);
        put(object, L"Global", value);
        // No pattern error surfaces here; an invalid pattern shows only as a failing Execute,
        // which the over-budget path in execute relies on.
        if (set_text(value, pattern)) {
            put(object, L"Pattern", value);
        }
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<MatchList> Engine::execute(NativeView subject) const {
    // Also the state after a prepare that could not create the object.
    if (!impl_ || !impl_->regexp) {
        return std::nullopt;
    }
    try {
        if (!within_budget(pattern_, subject, impl_->options)) {
            // A rejected pattern stays a failure: it shows on an empty subject, which costs
            // nothing.
            Variant empty;
            Variant ignored;
            // Execute on an empty subject checks that the pattern is accepted without the cost of
            // the real subject; its result is discarded.
            if (!set_text(empty, NativeView()) ||
                FAILED(invoke(impl_->regexp.get(), L"Execute", DISPATCH_METHOD, ignored.get(),
                              {empty.get()}))) {
                return std::nullopt;
            }
            MatchList limited;
            // The limited flag tells the caller the search was skipped, not that nothing matched.
            limited.limited = true;
            return limited;
        }
        Variant argument;
        if (!set_text(argument, subject)) {
            return std::nullopt;
        }
        Variant result;
        if (FAILED(invoke(impl_->regexp.get(), L"Execute", DISPATCH_METHOD, result.get(),
                          {argument.get()}))) {
            return std::nullopt;
        }
        // Execute is expected to return a collection object; anything else is a failure.
        Dispatch matches = take_dispatch(result);
        long count = 0;
        if (!matches || !get_int(matches.get(), L"Count", count)) {
            return std::nullopt;
        }
        MatchList list;
        list.matches.reserve(static_cast<std::size_t>(std::max(count, 0L)));
        for (long i = 0; i < count; ++i) {
            Dispatch item = get_item(matches.get(), i);
            Match match;
            // One unreadable match fails the whole call, so no partial list is returned.
            if (!item || !read_match(item.get(), match)) {
                return std::nullopt;
            }
            list.matches.push_back(std::move(match));
        }
        return list;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<NativeString> Engine::replace(NativeView subject, NativeView replacement) const {
    if (!impl_ || !impl_->regexp) {
        return std::nullopt;
    }
    try {
        if (!within_budget(pattern_, subject, impl_->options)) {
            // A limit is no match: nothing is replaced (a rejected pattern still fails).
            const std::optional<MatchList> list = execute(subject);
            if (!list) {
                return std::nullopt;
            }
            return NativeString(subject);
        }
        Variant source;
        Variant with;
        if (!set_text(source, subject) || !set_text(with, replacement)) {
            return std::nullopt;
        }
        Variant result;
        // Arguments are given in call order, Replace(source, replacement); invoke reverses them
        // for Invoke.
        if (FAILED(invoke(impl_->regexp.get(), L"Replace", DISPATCH_METHOD, result.get(),
                          {source.get(), with.get()}))) {
            return std::nullopt;
        }
        // The result is normally a BSTR; any other type is converted, and a failed conversion is a
        // failure.
        if ((*result).vt != VT_BSTR &&
            FAILED(VariantChangeType(result.get(), result.get(), 0, VT_BSTR))) {
            return std::nullopt;
        }
        const BSTR bstr = (*result).bstrVal;
        return NativeString(reinterpret_cast<const char16_t*>(bstr), bstr ? SysStringLen(bstr) : 0);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace platform::regex
