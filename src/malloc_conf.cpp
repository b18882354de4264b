// How jemalloc, the allocator of the service's processes, gives freed memory back to the
// system. Requests past 128 KiB (request bodies, mostly) come from an arena of their own whose
// pages go back as soon as they are freed, as glibc does with its mapping threshold
// (server.cpp), so that the process's memory follows the request byte budget
// (ZARN_HTTP_REQUEST_BYTES) rather than the largest burst it has seen. jemalloc reads this
// when it starts; the library's own definition is weak.
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = "oversize_threshold:131072";
}
