"""A TCP relay between a service and the test bed's store, which a test can stall and cut to
see the store stop under a running service (mid-request included) and come back.

    with StoreProxy("127.0.0.1", 27017) as proxy:
        uri = "mongodb://127.0.0.1:%d/db" % proxy.port
        proxy.stall()     # bytes are held: requests in flight hang
        proxy.lose_answers_to("insert")  # such requests reach the store, their answers are
                                         # dropped: a write is applied and its answer lost
        proxy.cut()       # every connection closed, new ones closed at once
        proxy.restore()   # relays again
"""
import collections
import contextlib
import selectors
import socket
import struct
import threading
import urllib.parse

import service


class StoreProxy:
    def __init__(self, host, port):
        self.target = (host, port)
        self._listener = socket.create_server(("127.0.0.1", 0))
        self.port = self._listener.getsockname()[1]
        self._lock = threading.Lock()
        self._pairs = []  # (client, upstream), guarded by _lock
        self._mode = "relay"  # relay, stall or cut; guarded by _lock
        self._lost = frozenset()  # commands whose answers are dropped; guarded by _lock
        self._stopping = threading.Event()
        self._threads = []

    def __enter__(self):
        self._spawn(self._accept_loop)
        return self

    def __exit__(self, *exc):
        self._stopping.set()
        self._listener.close()
        self._close_all()
        for t in self._threads:
            t.join(timeout=5)
        return False

    def stall(self):
        with self._lock:
            self._mode = "stall"

    def lose_answers_to(self, *commands):
        """From now on the store's answer to a request naming one of `commands` (its first
        key: "insert", "update", "delete", ...) is dropped: the request is applied, and the
        service waits for an answer that never comes, until the connection is cut."""
        with self._lock:
            self._lost = frozenset(commands)

    def cut(self):
        with self._lock:
            self._mode = "cut"
        self._close_all()

    def restore(self):
        with self._lock:
            self._mode = "relay"
            self._lost = frozenset()

    def _spawn(self, target, *args):
        t = threading.Thread(target=target, args=args, daemon=True)
        t.start()
        self._threads.append(t)

    def _close_all(self):
        with self._lock:
            pairs, self._pairs = self._pairs, []
        for pair in pairs:
            for s in pair:
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                s.close()

    def _accept_loop(self):
        while not self._stopping.is_set():
            try:
                client, _ = self._listener.accept()
            except OSError:
                return
            with self._lock:
                mode = self._mode
            if mode == "cut":
                client.close()
                continue
            try:
                upstream = socket.create_connection(self.target, timeout=5)
            except OSError:
                client.close()
                continue
            with self._lock:
                self._pairs.append((client, upstream))
            self._spawn(self._relay, client, upstream)

    def _relay(self, client, upstream):
        # Whole messages are relayed, so that each answer can be matched with its request: a
        # connection carries one request at a time, answered in turn.
        pending = {client: b"", upstream: b""}
        asked = collections.deque()  # the commands of the requests not answered yet
        sel = selectors.DefaultSelector()
        sel.register(client, selectors.EVENT_READ, upstream)
        sel.register(upstream, selectors.EVENT_READ, client)
        try:
            while not self._stopping.is_set():
                with self._lock:
                    mode, lost = self._mode, self._lost
                if mode != "relay":
                    # Held bytes stay in the kernel's buffers until the relay resumes or the
                    # connection is cut.
                    self._stopping.wait(0.02)
                    if client.fileno() < 0:
                        return
                    continue
                for key, _ in sel.select(timeout=0.1):
                    data = key.fileobj.recv(65536)
                    if not data:
                        return
                    pending[key.fileobj] += data
                    for message in take_messages(pending, key.fileobj):
                        if key.fileobj is client:
                            asked.append(command_of(message))
                        elif asked and asked.popleft() in lost:
                            continue  # the store's answer, lost on its way
                        key.data.sendall(message)
        except (OSError, ValueError):
            return
        finally:
            sel.close()
            for s in (client, upstream):
                s.close()


def take_messages(pending, sock):
    """The whole wire messages at the head of what `sock` sent; the rest stays pending."""
    out = []
    data = pending[sock]
    while len(data) >= 4:
        (length,) = struct.unpack_from("<i", data)
        if len(data) < length:
            break
        out.append(data[:length])
        data = data[length:]
    pending[sock] = data
    return out


def command_of(message):
    """The first key of a request's command: of OP_MSG's body section, or of OP_QUERY's query
    (the driver's first handshake)."""
    (opcode,) = struct.unpack_from("<i", message, 12)
    if opcode == 2013 and message[20] == 0:
        at = 25
    elif opcode == 2004:
        at = message.index(b"\0", 20) + 1 + 8 + 4
    else:
        return ""
    return message[at + 1:message.index(b"\0", at + 1)].decode(errors="replace")


@contextlib.contextmanager
def proxied_service():
    """A running zarn (service.Service) whose store is the test bed's behind a StoreProxy;
    yields (service, proxy)."""
    bed = urllib.parse.urlparse(service.testbed_env()["ZARN_TEST_MONGO_URI"])
    with StoreProxy(bed.hostname, bed.port) as proxy:
        s = service.Service()
        s.extra_env = {"MONGO": "mongodb://127.0.0.1:%d/%s?connectTimeoutMS=2000&"
                                "serverSelectionTimeoutMS=2000" % (proxy.port, s.database)}
        with s:
            yield s, proxy
