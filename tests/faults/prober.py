"""Asks for one URL every 50 ms until standard input closes, and prints one line per answer:
start time, seconds taken, HTTP status (0 for none), the body. A process of its own, so that
the answer times it measures are the server's and not the waits of a busy test process."""
import sys
import threading
import time

from stack import http


def main():
    url = sys.argv[1]
    closed = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), closed.set()), daemon=True).start()
    while not closed.is_set():
        start = time.time()
        try:
            status, _, body = http("GET", url, timeout=30)
            body = body.decode("utf-8", "replace")
        except Exception as e:  # no answer: refused, reset, timed out
            status, body = 0, "%s: %s" % (type(e).__name__, e)
        print("%.6f %.6f %d %s" % (start, time.time() - start, status, body.replace("\n", " ")),
              flush=True)
        closed.wait(0.05)


if __name__ == "__main__":
    main()
