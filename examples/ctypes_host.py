"""A Python host of libkeepvault.so through ctypes, which cannot catch a C++
exception: it steps through KeepvaultCalculateStatus and checks what each
step reports.

The library's host is the process, whose executable here is the Python
interpreter: the banks lie in Data/ beside it. This host writes nothing
there; it runs only where that directory is missing, so that every save
fails, and shows that the failures come back and are retried as the step
rules say: a failed save is tried again while /WR stays low, and no more
once /WR is high again; a save whose first value traps fails before it
writes. A load of the missing bank gives 0.0.

Usage: python3 ctypes_host.py LIBRARY (the path of libkeepvault.so); exits
77 where it cannot run (not x86-64 Linux, or a Data directory beside the
interpreter).
"""

import ctypes
import ctypes.util
import os
import platform
import sys

KEEPVAULT_STEP_DONE = 0
KEEPVAULT_STEP_WRITE_FAILED = 1
KEEPVAULT_STEP_FP_TRAP = 2
KEEPVAULT_FP_OVERFLOW = 0x08
KEEPVAULT_MESSAGE_CAPACITY = 4224


class KeepvaultFailure(ctypes.Structure):
    _fields_ = [
        ("condition", ctypes.c_uint32),
        ("message_length", ctypes.c_uint32),
        ("path_offset", ctypes.c_uint32),
        ("path_length", ctypes.c_uint32),
        ("message", ctypes.c_char * KEEPVAULT_MESSAGE_CAPACITY),
    ]


VALUE_BYTES = 10
WRITE_STROBE, READ_STROBE, BANK_NUMBER = 16, 17, 100


class Instance:
    """One component instance: its three vectors of 10-byte x87 values."""

    def __init__(self, bank):
        self.input = (ctypes.c_ubyte * (18 * VALUE_BYTES))()
        self.output = (ctypes.c_ubyte * (16 * VALUE_BYTES))()
        self.instance = (ctypes.c_ubyte * (101 * VALUE_BYTES))()
        put(self.instance, BANK_NUMBER, ext80(bank))
        put(self.output, 0, ext80(-1.0))  # so that a load is seen to set R0

    def strobes(self, write, read):
        put(self.input, WRITE_STROBE, ext80(write))
        put(self.input, READ_STROBE, ext80(read))


def ext80(x):
    """A float's 10 bytes: x86-64's long double is the x87 format."""
    return bytes(ctypes.c_longdouble(x))[:VALUE_BYTES]


def put(vector, i, value):
    ctypes.memmove(ctypes.byref(vector, VALUE_BYTES * i), value, VALUE_BYTES)


def get(vector, i):
    return ctypes.c_longdouble.from_buffer_copy(bytes(vector[VALUE_BYTES * i:VALUE_BYTES * (i + 1)]) + bytes(6)).value


# 2^13000: beyond the double range, so that its conversion overflows.
BEYOND_DOUBLE = (1 << 63).to_bytes(8, "little") + (16383 + 13000).to_bytes(2, "little")


class X87ControlWord:
    """The x87 control word, through glibc's fenv_t, whose first field it is
    on x86-64; the SSE unit's MXCSR, further in, stays as it was."""

    class Env(ctypes.Structure):
        _fields_ = [("control_word", ctypes.c_uint16), ("rest", ctypes.c_ubyte * 30)]

    def __init__(self):
        self.libm = ctypes.CDLL(ctypes.util.find_library("m"))

    def get(self):
        env = self.Env()
        self.libm.fegetenv(ctypes.byref(env))
        return env.control_word

    def set(self, word):
        env = self.Env()
        self.libm.fegetenv(ctypes.byref(env))
        env.control_word = word
        self.libm.fesetenv(ctypes.byref(env))


def main(library_path):
    if platform.system() != "Linux" or platform.machine() != "x86_64":
        print("skipped: the x87 control word is set here as on x86-64 Linux")
        return 77
    data = os.path.join(os.path.dirname(os.path.realpath(sys.executable)), "Data")
    if os.path.exists(data):
        print(f"skipped: {data} exists, and this host writes nothing beside the interpreter")
        return 77

    library = ctypes.CDLL(library_path)
    step_with_status = library.KeepvaultCalculateStatus
    step_with_status.restype = ctypes.c_int32
    step_with_status.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.POINTER(KeepvaultFailure)]
    control = X87ControlWord()
    all_masked = control.get() | 0x3F
    failure = KeepvaultFailure()
    problems = []

    def step(c, expected, control_word=all_masked):
        control.set(control_word)
        status = step_with_status(c.input, c.output, c.instance, ctypes.byref(failure))
        control.set(all_masked)
        message = failure.message.decode()
        print(f"status {status}: {message if status != KEEPVAULT_STEP_DONE else 'done'}")
        if status != expected:
            problems.append(f"status {status} where {expected} was due")
        return message

    c = Instance(bank=7)
    for i in range(16):
        put(c.input, i, ext80(i + 0.25))
    c.strobes(5, 5)
    step(c, KEEPVAULT_STEP_DONE)

    # /WR falls: the save fails, and is tried again while /WR stays low.
    c.strobes(0, 5)
    path = os.path.join(data, "Keepvault7.ini")
    for attempt in range(2):
        message = step(c, KEEPVAULT_STEP_WRITE_FAILED)
        if message != f"nach {path} kann nicht geschrieben werden" or len(message) != failure.message_length:
            problems.append(f"message {message!r}")
        if message[failure.path_offset:failure.path_offset + failure.path_length] != path:
            problems.append(f"path at {failure.path_offset}, {failure.path_length} bytes")
    # /WR high again ends the retries; /RD falls: the load of no file gives 0.0.
    c.strobes(5, 0)
    step(c, KEEPVAULT_STEP_DONE)
    if get(c.output, 0) != 0.0:
        problems.append(f"R0 is {get(c.output, 0)} after the load of no file")

    # A save whose W0 overflows, with the overflow exception unmasked.
    put(c.input, 0, BEYOND_DOUBLE)
    c.strobes(0, 0)
    step(c, KEEPVAULT_STEP_FP_TRAP, all_masked & ~KEEPVAULT_FP_OVERFLOW)
    if failure.condition != KEEPVAULT_FP_OVERFLOW or failure.message != b"floating-point overflow":
        problems.append(f"condition {failure.condition:#x}, {failure.message!r}")
    if os.path.exists(data):
        problems.append(f"{data} was created")

    for p in problems:
        print("unexpected:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: ctypes_host.py LIBRARY")
    sys.exit(main(sys.argv[1]))
