// The few COM pieces the web view's glue needs, written here because mingw-w64 has no WRL: a
// reference that releases what it holds, a reference-counted object base, handlers over
// std::function, a stream over bytes in memory and text the SDK hands over with CoTaskMemAlloc.
// Interfaces are asked for with the SDK's IID_ constants; __uuidof does not link for them here.
#pragma once

#include <windows.h>

#include <objbase.h>
#include <shlwapi.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace quellmar {

// Holds one reference to a COM object and releases it when it goes.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  // Takes over a reference the caller owns (a fresh object, an out parameter).
  static ComRef adopt(T* raw) {
    ComRef ref;
    ref.ptr_ = raw;
    return ref;
  }
  // Adds a reference of its own.
  static ComRef share(T* raw) {
    if (raw != nullptr) raw->AddRef();
    return adopt(raw);
  }
  ComRef(const ComRef& other) : ptr_(other.ptr_) {
    if (ptr_ != nullptr) ptr_->AddRef();
  }
  ComRef(ComRef&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComRef& operator=(ComRef other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~ComRef() { reset(); }

  void reset() {
    if (T* old = std::exchange(ptr_, nullptr)) old->Release();
  }
  [[nodiscard]] T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  // For an out parameter: whatever was held is released first.
  T** put() {
    reset();
    return &ptr_;
  }
  // The same object under another interface; empty when it does not have it (an older runtime).
  template <class U>
  [[nodiscard]] ComRef<U> query(const IID& iid) const {
    ComRef<U> other;
    if (ptr_ != nullptr && FAILED(ptr_->QueryInterface(iid, reinterpret_cast<void**>(other.put())))) {
      other.reset();
    }
    return other;
  }

 private:
  T* ptr_ = nullptr;
};

// Reference counting and QueryInterface for an object that implements `I` (and IUnknown), whose
// interface identifiers are given at construction; anything else is refused.
template <class I>
class ComObject : public I {
 public:
  explicit ComObject(std::initializer_list<const IID*> iids) {
    std::size_t n = 0;
    for (const IID* iid : iids) {
      if (n < MAX_IIDS) iids_[n++] = iid;
    }
    count_ = n;
  }
  virtual ~ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!answers(riid)) return E_NOINTERFACE;
    *out = static_cast<I*>(this);
    this->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  [[nodiscard]] bool answers(REFIID riid) const {
    if (IsEqualIID(riid, IID_IUnknown)) return true;
    for (std::size_t i = 0; i < count_; ++i) {
      if (IsEqualIID(riid, *iids_[i])) return true;
    }
    return false;
  }

 private:
  static constexpr std::size_t MAX_IIDS = 4;
  const IID* iids_[MAX_IIDS] = {};
  std::size_t count_ = 0;
  std::atomic<ULONG> references_{1};
};

// A completion or event handler of the SDK (any interface with one Invoke) that runs a function.
template <class I, class Invoke = decltype(&I::Invoke)>
class Handler;
template <class I, class... A>
class Handler<I, HRESULT (STDMETHODCALLTYPE I::*)(A...)> final : public ComObject<I> {
 public:
  using Function = std::function<HRESULT(A...)>;
  Handler(const IID& iid, Function function) : ComObject<I>({&iid}), function_(std::move(function)) {}
  HRESULT STDMETHODCALLTYPE Invoke(A... args) override { return function_ ? function_(args...) : S_OK; }

 private:
  Function function_;
};

// A new handler for the SDK's interface `I` (identified by `iid`) that runs `function`.
template <class I, class F>
[[nodiscard]] ComRef<I> make_handler(const IID& iid, F&& function) {
  return ComRef<I>::adopt(new Handler<I>(iid, std::forward<F>(function)));
}

// A stream that reads a copy of `bytes`; empty when there is no memory for it.
[[nodiscard]] inline ComRef<IStream> memory_stream(std::string_view bytes) {
  return ComRef<IStream>::adopt(
      SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
}

// Text the SDK allocated for us (a URI, a message): copied, then freed.
[[nodiscard]] inline std::wstring take_co_text(LPWSTR text) {
  std::wstring copy = text != nullptr ? std::wstring(text) : std::wstring();
  CoTaskMemFree(text);
  return copy;
}

}  // namespace quellmar
