#!/usr/bin/python3
"""Evaluates the selfie segmentation network straight from its .tflite file with numpy.

An oracle for the C++ converter: it reads the flatbuffer on its own and runs each operator in the
file's NHWC layout, so it shares no code and no layout with the OpenCV network.

  tflite_reference.py MODEL.tflite INPUT.f32 OUTPUT.f32   # NHWC float32 in, float32 out
  tflite_reference.py MODEL.tflite --ops                   # list the operators
"""
import struct
import sys

import numpy as np

BUILTIN = {0: "ADD", 1: "AVERAGE_POOL_2D", 2: "CONCATENATION", 3: "CONV_2D",
           4: "DEPTHWISE_CONV_2D", 6: "DEQUANTIZE", 14: "LOGISTIC", 17: "MAX_POOL_2D", 18: "MUL",
           19: "RELU", 21: "RELU6", 22: "RESHAPE", 23: "RESIZE_BILINEAR", 32: "CUSTOM",
           40: "MEAN", 117: "HARD_SWISH"}
DTYPES = {0: np.float32, 1: np.float16, 2: np.int32}


class Table:
    def __init__(self, buf, pos):
        self.buf, self.pos = buf, pos
        vt = pos - struct.unpack_from("<i", buf, pos)[0]
        self.vt_len = struct.unpack_from("<H", buf, vt)[0]
        self.vt = vt

    def _field(self, i):
        off = 4 + 2 * i
        if off >= self.vt_len:
            return 0
        return struct.unpack_from("<H", self.buf, self.vt + off)[0]

    def scalar(self, i, fmt, default=0):
        f = self._field(i)
        return struct.unpack_from("<" + fmt, self.buf, self.pos + f)[0] if f else default

    def _indirect(self, i):
        f = self._field(i)
        if not f:
            return None
        p = self.pos + f
        return p + struct.unpack_from("<I", self.buf, p)[0]

    def table(self, i):
        p = self._indirect(i)
        return Table(self.buf, p) if p is not None else None

    def vector(self, i, fmt):
        p = self._indirect(i)
        if p is None:
            return []
        n = struct.unpack_from("<I", self.buf, p)[0]
        size = struct.calcsize("<" + fmt)
        return list(struct.unpack_from("<%d%s" % (n, fmt), self.buf, p + 4)) if size else []

    def bytes(self, i):
        p = self._indirect(i)
        if p is None:
            return b""
        n = struct.unpack_from("<I", self.buf, p)[0]
        return self.buf[p + 4:p + 4 + n]

    def tables(self, i):
        p = self._indirect(i)
        if p is None:
            return []
        n = struct.unpack_from("<I", self.buf, p)[0]
        out = []
        for k in range(n):
            q = p + 4 + 4 * k
            out.append(Table(self.buf, q + struct.unpack_from("<I", self.buf, q)[0]))
        return out

    def string(self, i):
        return self.bytes(i).decode()


def load(path):
    buf = open(path, "rb").read()
    model = Table(buf, struct.unpack_from("<I", buf, 0)[0])
    codes = []
    for oc in model.tables(1):
        code = max(oc.scalar(0, "b"), oc.scalar(3, "i"))
        codes.append((code, oc.string(1)))
    buffers = [b.bytes(0) for b in model.tables(4)]
    graph = model.tables(2)[0]
    tensors = []
    for t in graph.tables(0):
        data = buffers[t.scalar(2, "I")]
        tensors.append({"shape": t.vector(0, "i"), "type": t.scalar(1, "b"),
                        "name": t.string(3), "data": data})
    ops = []
    for op in graph.tables(3):
        code, custom = codes[op.scalar(0, "I")]
        ops.append({"op": BUILTIN.get(code, str(code)) if code != 32 else custom,
                    "inputs": op.vector(1, "i"), "outputs": op.vector(2, "i"),
                    "options": op.table(4), "custom": op.bytes(5)})
    return tensors, ops, graph.vector(1, "i"), graph.vector(2, "i")


def const(t):
    return np.frombuffer(t["data"], dtype=DTYPES[t["type"]]).reshape(t["shape"])


def activation(x, code):
    if code == 0:
        return x
    if code == 1:
        return np.maximum(x, 0)
    if code == 3:
        return np.clip(x, 0, 6)
    raise ValueError("activation %d" % code)


def same_pads(size, kernel, stride):
    out = -(-size // stride)
    total = max((out - 1) * stride + kernel - size, 0)
    return out, total // 2, total - total // 2


def conv(x, w, b, stride, same, groups):
    """x NHWC, w [O, kh, kw, I/groups]; plain loops over the kernel taps."""
    n, h, wd, c = x.shape
    o, kh, kw, _ = w.shape
    if same:
        oh, pt, pb = same_pads(h, kh, stride[0])
        ow, pl, pr = same_pads(wd, kw, stride[1])
    else:
        oh, ow, pt, pb, pl, pr = (h - kh) // stride[0] + 1, (wd - kw) // stride[1] + 1, 0, 0, 0, 0
    xp = np.pad(x, ((0, 0), (pt, pb), (pl, pr), (0, 0)))
    out = np.zeros((n, oh, ow, o), np.float64)
    for i in range(kh):
        for j in range(kw):
            patch = xp[:, i:i + stride[0] * (oh - 1) + 1:stride[0],
                       j:j + stride[1] * (ow - 1) + 1:stride[1], :]
            if groups == 1:
                out += np.einsum("nhwc,oc->nhwo", patch, w[:, i, j, :])
            else:  # depthwise: one input channel per output channel
                out += patch * w[:, i, j, 0]
    return out + b


def transpose_conv(x, w, b, stride, same):
    """Scatter form: every input pixel adds its kernel-weighted copy to the output."""
    n, h, wd, c = x.shape
    o, kh, kw, _ = w.shape
    full_h, full_w = (h - 1) * stride[0] + kh, (wd - 1) * stride[1] + kw
    full = np.zeros((n, full_h, full_w, o), np.float64)
    for i in range(kh):
        for j in range(kw):
            full[:, i:i + stride[0] * h:stride[0], j:j + stride[1] * wd:stride[1], :] += \
                np.einsum("nhwc,oc->nhwo", x, w[:, i, j, :])
    if same:
        oh, ow = h * stride[0], wd * stride[1]
        pt = max((h - 1) * stride[0] + kh - oh, 0) // 2
        pl = max((wd - 1) * stride[1] + kw - ow, 0) // 2
    else:
        oh, ow, pt, pl = full_h, full_w, 0, 0
    return full[:, pt:pt + oh, pl:pl + ow, :] + b


def resize_bilinear(x, oh, ow, half_pixel):
    n, h, w, c = x.shape

    def axis(out, size):
        scale = size / out
        src = (np.arange(out) + 0.5) * scale - 0.5 if half_pixel else np.arange(out) * scale
        src = np.maximum(src, 0)
        lo = np.minimum(np.floor(src).astype(int), size - 1)
        hi = np.minimum(lo + 1, size - 1)
        return lo, hi, src - lo

    y0, y1, fy = axis(oh, h)
    x0, x1, fx = axis(ow, w)
    top = x[:, y0][:, :, x0] * (1 - fx)[None, None, :, None] + x[:, y0][:, :, x1] * fx[None, None, :, None]
    bot = x[:, y1][:, :, x0] * (1 - fx)[None, None, :, None] + x[:, y1][:, :, x1] * fx[None, None, :, None]
    return top * (1 - fy)[None, :, None, None] + bot * fy[None, :, None, None]


def run(path, image):
    tensors, ops, inputs, outputs = load(path)
    values = {inputs[0]: image.astype(np.float64)}

    def get(i):
        if i not in values:
            values[i] = const(tensors[i]).astype(np.float64)
        return values[i]

    for op in ops:
        kind, ins, outs, opt = op["op"], op["inputs"], op["outputs"], op["options"]
        out_shape = tensors[outs[0]]["shape"]
        if kind == "DEQUANTIZE":
            r = get(ins[0])
        elif kind == "CONV_2D":
            r = activation(conv(get(ins[0]), get(ins[1]), get(ins[2]),
                                (opt.scalar(2, "i"), opt.scalar(1, "i")), opt.scalar(0, "b") == 0, 1),
                           opt.scalar(3, "b"))
        elif kind == "DEPTHWISE_CONV_2D":
            w = get(ins[1])  # [1, kh, kw, C]
            r = activation(conv(get(ins[0]), np.transpose(w, (3, 1, 2, 0)), get(ins[2]),
                                (opt.scalar(2, "i"), opt.scalar(1, "i")), opt.scalar(0, "b") == 0, 2),
                           opt.scalar(4, "b"))
        elif kind == "Convolution2DTransposeBias":
            padding, sw, sh = struct.unpack_from("<3i", op["custom"], 0)
            r = transpose_conv(get(ins[0]), get(ins[1]), get(ins[2]), (sh, sw), padding == 1)
        elif kind in ("ADD", "MUL"):
            a, b = get(ins[0]), get(ins[1])
            r = activation(a + b if kind == "ADD" else a * b, opt.scalar(0, "b") if opt else 0)
        elif kind == "HARD_SWISH":
            x = get(ins[0])
            r = x * np.clip(x + 3, 0, 6) / 6
        elif kind == "RELU":
            r = np.maximum(get(ins[0]), 0)
        elif kind == "LOGISTIC":
            r = np.exp(-np.logaddexp(0, -get(ins[0])))  # 1 / (1 + e^-x) without overflow
        elif kind == "AVERAGE_POOL_2D":
            x = get(ins[0])
            fh, fw = opt.scalar(4, "i"), opt.scalar(3, "i")
            if (fh, fw) != tuple(x.shape[1:3]) or opt.scalar(0, "b") != 1:
                raise ValueError("only global average pooling is modelled")
            r = x.mean(axis=(1, 2), keepdims=True)
        elif kind == "RESIZE_BILINEAR":
            align = opt.scalar(2, "b") if opt else 0
            if align:
                raise ValueError("align_corners is not modelled")
            r = resize_bilinear(get(ins[0]), out_shape[1], out_shape[2], bool(opt.scalar(3, "b")))
        else:
            raise ValueError("operator %s is not modelled" % kind)
        if list(r.shape) != list(out_shape):
            raise ValueError("%s gave %s, the file says %s" % (kind, r.shape, out_shape))
        values[outs[0]] = r
    return values[outputs[0]]


def main():
    if len(sys.argv) == 3 and sys.argv[2] == "--ops":
        tensors, ops, inputs, outputs = load(sys.argv[1])
        print("inputs", [tensors[i]["shape"] for i in inputs], "outputs",
              [tensors[i]["shape"] for i in outputs])
        for op in ops:
            print(op["op"], [tensors[i]["shape"] for i in op["inputs"]],
                  [tensors[i]["type"] for i in op["inputs"]],
                  "->", [tensors[i]["shape"] for i in op["outputs"]], op["custom"][:16].hex())
        return
    tensors, _, inputs, _ = load(sys.argv[1])
    shape = tensors[inputs[0]]["shape"]
    image = np.fromfile(sys.argv[2], dtype=np.float32).reshape(shape)
    run(sys.argv[1], image).astype(np.float32).tofile(sys.argv[3])


if __name__ == "__main__":
    main()
