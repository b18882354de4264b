#pragma once
// The deleter for a C library's handle: a unique_ptr<T, CDeleter<T_destroy>> owns a handle
// and calls the library's destroy function for it, so no logic code calls one by hand.
namespace comm {

template <auto Destroy>
struct CDeleter {
  template <typename T>
  void operator()(T* handle) const {
    Destroy(handle);
  }
};

}  // namespace comm
