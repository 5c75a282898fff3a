import QtQuick

// Drawn stand-ins for the overlay's symbols, in one colour (or a top-to-bottom gradient), with an
// optional glow that spills outside the item without taking layout space. `name` is the symbol's
// name ("video.fill", "mic.slash.fill", ...); `size` the point size it is shown at, as for a glyph
// of that font size. A symbol given another width and height is stretched to them.
Item {
    id: symbol
    property string name
    property real size: 11
    property color color: "white"
    property color gradientEnd: color
    property bool hasGradient: false
    property color glowColor: "transparent"
    property real glowRadius: 0

    implicitWidth: Math.round(size * 1.25)
    implicitHeight: implicitWidth

    onNameChanged: canvas.requestPaint()
    onColorChanged: canvas.requestPaint()
    onGradientEndChanged: canvas.requestPaint()

    Canvas {
        id: canvas
        anchors.fill: parent
        anchors.margins: -Math.ceil(symbol.glowRadius * 1.5)
        renderTarget: Canvas.Image
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        readonly property string name: symbol.name
        readonly property real glowRadius: symbol.glowRadius
        readonly property color glowColor: symbol.glowColor
        readonly property bool hasGradient: symbol.hasGradient

        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            const pad = -anchors.margins;
            const boxW = width - 2 * pad;
            const boxH = height - 2 * pad;
            if (boxW <= 0 || boxH <= 0)
                return;
            ctx.save();
            ctx.translate(pad, pad);
            // Drawn in a square and stretched to the box, as a resizable symbol is.
            const w = Math.min(boxW, boxH), h = w;
            ctx.scale(boxW / w, boxH / h);
            let ink = symbol.color;
            if (hasGradient) {
                const g = ctx.createLinearGradient(0, 0, 0, h);
                g.addColorStop(0, symbol.color);
                g.addColorStop(1, symbol.gradientEnd);
                ink = g;
            }
            ctx.fillStyle = ink;
            ctx.strokeStyle = ink;
            ctx.lineWidth = Math.max(1, Math.min(w, h) * 0.09);
            ctx.lineCap = "round";
            ctx.lineJoin = "round";
            if (glowRadius > 0) {
                ctx.shadowColor = glowColor;
                ctx.shadowBlur = glowRadius;
            }
            const m = Math.min(w, h);
            const cx = w / 2, cy = h / 2;
            function circle(x, y, r) {
                ctx.beginPath();
                ctx.arc(x, y, r, 0, 2 * Math.PI);
                ctx.closePath();
            }
            function cut(draw) {
                ctx.save();
                ctx.shadowBlur = 0;
                ctx.globalCompositeOperation = "destination-out";
                ctx.fillStyle = "black";
                ctx.strokeStyle = "black";
                draw();
                ctx.restore();
            }
            function camera(filled) {
                ctx.beginPath();
                ctx.roundedRect(w * 0.06, h * 0.28, w * 0.6, h * 0.44, m * 0.1, m * 0.1);
                ctx.moveTo(w * 0.7, h * 0.46);
                ctx.lineTo(w * 0.94, h * 0.3);
                ctx.lineTo(w * 0.94, h * 0.7);
                ctx.lineTo(w * 0.7, h * 0.54);
                ctx.closePath();
                filled ? ctx.fill() : ctx.stroke();
            }
            function microphone() {
                ctx.beginPath();
                ctx.roundedRect(w * 0.36, h * 0.06, w * 0.28, h * 0.52, w * 0.14, w * 0.14);
                ctx.fill();
                ctx.beginPath();
                ctx.arc(cx, h * 0.42, w * 0.27, 0.15 * Math.PI, 0.85 * Math.PI);
                ctx.stroke();
                ctx.beginPath();
                ctx.moveTo(cx, h * 0.7);
                ctx.lineTo(cx, h * 0.9);
                ctx.stroke();
                ctx.beginPath();
                ctx.moveTo(w * 0.36, h * 0.92);
                ctx.lineTo(w * 0.64, h * 0.92);
                ctx.stroke();
            }
            function person(x, y, s) {
                circle(x, y - s * 0.18, s * 0.17);
                ctx.fill();
                ctx.beginPath();
                ctx.ellipse(x - s * 0.3, y + s * 0.06, s * 0.6, s * 0.5);
                ctx.fill();
            }
            switch (name) {
            case "video.fill":
                camera(true);
                break;
            case "video":
                camera(false);
                break;
            case "mic.fill":
                microphone();
                break;
            case "mic.slash.fill":
                microphone();
                cut(function () {
                        ctx.lineWidth = m * 0.2;
                        ctx.beginPath();
                        ctx.moveTo(w * 0.12, h * 0.08);
                        ctx.lineTo(w * 0.88, h * 0.92);
                        ctx.stroke();
                    });
                ctx.beginPath();
                ctx.moveTo(w * 0.12, h * 0.08);
                ctx.lineTo(w * 0.88, h * 0.92);
                ctx.stroke();
                break;
            case "record.circle":
                circle(cx, cy, m * 0.44);
                ctx.stroke();
                circle(cx, cy, m * 0.24);
                ctx.fill();
                break;
            case "chevron.right.circle.fill":
                circle(cx, cy, m * 0.47);
                ctx.fill();
                cut(function () {
                        ctx.lineWidth = m * 0.13;
                        ctx.beginPath();
                        ctx.moveTo(w * 0.42, h * 0.27);
                        ctx.lineTo(w * 0.62, cy);
                        ctx.lineTo(w * 0.42, h * 0.73);
                        ctx.stroke();
                    });
                break;
            case "minus.circle.fill":
            case "plus.circle.fill":
                circle(cx, cy, m * 0.47);
                ctx.fill();
                cut(function () {
                        ctx.lineWidth = m * 0.12;
                        ctx.beginPath();
                        ctx.moveTo(w * 0.27, cy);
                        ctx.lineTo(w * 0.73, cy);
                        if (name === "plus.circle.fill") {
                            ctx.moveTo(cx, h * 0.27);
                            ctx.lineTo(cx, h * 0.73);
                        }
                        ctx.stroke();
                    });
                break;
            case "square.on.circle":
                circle(w * 0.6, h * 0.6, m * 0.32);
                ctx.stroke();
                ctx.beginPath();
                ctx.roundedRect(w * 0.08, h * 0.08, w * 0.5, h * 0.5, m * 0.06, m * 0.06);
                ctx.stroke();
                break;
            case "person.and.background.dotted":
                ctx.save();
                ctx.setLineDash([1.5, 1.8]);
                ctx.beginPath();
                ctx.roundedRect(w * 0.06, h * 0.1, w * 0.88, h * 0.8, m * 0.12, m * 0.12);
                ctx.stroke();
                ctx.restore();
                person(cx, h * 0.6, m * 0.62);
                break;
            case "person.crop.circle.fill":
                circle(cx, cy, m * 0.48);
                ctx.fill();
                cut(function () {
                        circle(cx, h * 0.38, m * 0.17);
                        ctx.fill();
                        ctx.beginPath();
                        ctx.ellipse(cx - m * 0.3, h * 0.6, m * 0.6, m * 0.42);
                        ctx.fill();
                    });
                break;
            case "sparkles.tv.fill":
                ctx.beginPath();
                ctx.roundedRect(w * 0.04, h * 0.2, w * 0.92, h * 0.6, m * 0.1, m * 0.1);
                ctx.fill();
                ctx.beginPath();
                ctx.moveTo(w * 0.3, h * 0.92);
                ctx.lineTo(w * 0.7, h * 0.92);
                ctx.stroke();
                cut(function () {
                        function star(x, y, r) {
                            ctx.beginPath();
                            ctx.moveTo(x, y - r);
                            ctx.quadraticCurveTo(x, y, x + r, y);
                            ctx.quadraticCurveTo(x, y, x, y + r);
                            ctx.quadraticCurveTo(x, y, x - r, y);
                            ctx.quadraticCurveTo(x, y, x, y - r);
                            ctx.fill();
                        }
                        star(w * 0.42, h * 0.5, m * 0.2);
                        star(w * 0.68, h * 0.36, m * 0.1);
                    });
                break;
            default:
                circle(cx, cy, m * 0.4);
                ctx.fill();
            }
            ctx.restore();
        }
    }
}
