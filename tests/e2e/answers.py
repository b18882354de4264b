"""Reading the service's envelopes in end-to-end tests."""


def ok(answer):
    """The result of a successful (HTTP status, envelope) answer."""
    status, body = answer
    assert status == 200 and body["errorNo"] == 200 and body["errorDesc"] == "", body
    return body["result"]


def failed(answer):
    """The errorDesc of a failure meant for the customer (errorNo 500, HTTP status 200)."""
    status, body = answer
    assert status == 200 and body["errorNo"] == 500, body
    return body["errorDesc"]


def refused(answer, desc):
    """A failure meant for the customer with exactly this errorDesc and no result."""
    status, body = answer
    assert status == 200 and body == {"errorNo": 500, "result": None, "errorDesc": desc}, body
