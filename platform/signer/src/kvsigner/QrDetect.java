package kvsigner;

import com.google.zxing.BinaryBitmap;
import com.google.zxing.DecodeHintType;
import com.google.zxing.NotFoundException;
import com.google.zxing.RGBLuminanceSource;
import com.google.zxing.ResultPoint;
import com.google.zxing.common.BitMatrix;
import com.google.zxing.common.DecoderResult;
import com.google.zxing.common.DetectorResult;
import com.google.zxing.common.HybridBinarizer;
import com.google.zxing.multi.qrcode.detector.MultiDetector;
import com.google.zxing.qrcode.decoder.Decoder;

import java.awt.geom.AffineTransform;
import java.awt.geom.Point2D;
import java.awt.image.BufferedImage;
import java.io.File;
import java.util.ArrayList;
import java.util.EnumMap;
import java.util.List;
import java.util.Map;

import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.apache.pdfbox.rendering.ImageType;
import org.apache.pdfbox.rendering.PDFRenderer;

// Renders every page and finds the QR codes on it. Places are in PDF user
// space (points, origin at the lower left); pages count from 1.
final class QrDetect {
    static final float DPI = 150f;

    static final class RectangleF {
        float X;
        float Y;
        float Width;
        float Height;
    }

    static final class ImageWrapper {
        String ImagePath;
        float ImageWidth;
        float ImageHeight;
        RectangleF Bounds = new RectangleF();
    }

    static final class ImageDataDump {
        ImageWrapper Image = new ImageWrapper();
        RectangleF QRCodeRectangle = new RectangleF();
        int Page;
        float Angle;
        boolean IsFullImage;
        String Identificator;
    }

    private QrDetect() {
    }

    static List<ImageDataDump> detect(File pdf) throws Exception {
        List<ImageDataDump> found = new ArrayList<>();
        try (PDDocument document = PDDocument.load(pdf)) {
            PDFRenderer renderer = new PDFRenderer(document);
            for (int index = 0; index < document.getNumberOfPages(); index++) {
                PDPage page = document.getPage(index);
                BufferedImage image = renderer.renderImageWithDPI(index, DPI, ImageType.RGB);
                AffineTransform toPdf = deviceTransform(page).createInverse();
                for (DetectorResult code : codesIn(image)) {
                    ImageDataDump dump = describe(code, toPdf, page, index + 1, image);
                    if (dump != null && !isRepeat(found, dump)) {
                        found.add(dump);
                    }
                }
            }
        }
        // Page by page, top to bottom, then left to right.
        found.sort((a, b) -> a.Page != b.Page ? Integer.compare(a.Page, b.Page)
                : Math.abs(a.QRCodeRectangle.Y - b.QRCodeRectangle.Y) > 1
                        ? Float.compare(b.QRCodeRectangle.Y, a.QRCodeRectangle.Y)
                        : Float.compare(a.QRCodeRectangle.X, b.QRCodeRectangle.X));
        return found;
    }

    private static List<DetectorResult> codesIn(BufferedImage image) {
        int w = image.getWidth();
        int h = image.getHeight();
        int[] pixels = image.getRGB(0, 0, w, h, null, 0, w);
        BinaryBitmap bitmap = new BinaryBitmap(new HybridBinarizer(new RGBLuminanceSource(w, h, pixels)));
        Map<DecodeHintType, Object> hints = new EnumMap<>(DecodeHintType.class);
        hints.put(DecodeHintType.TRY_HARDER, Boolean.TRUE);
        List<DetectorResult> codes = new ArrayList<>();
        try {
            BitMatrix matrix = bitmap.getBlackMatrix();
            for (DetectorResult r : new MultiDetector(matrix).detectMulti(hints)) {
                codes.add(r);
            }
        } catch (NotFoundException e) {
            // no code on this page
        }
        return codes;
    }

    // The same mapping PDFBox's renderer uses from user space to pixels.
    private static AffineTransform deviceTransform(PDPage page) {
        PDRectangle box = page.getCropBox();
        float scale = DPI / 72f;
        int rotation = ((page.getRotation() % 360) + 360) % 360;
        AffineTransform at = new AffineTransform();
        at.scale(scale, scale);
        double tx = 0;
        double ty = 0;
        if (rotation == 90) {
            tx = box.getHeight();
        } else if (rotation == 270) {
            ty = box.getWidth();
        } else if (rotation == 180) {
            tx = box.getWidth();
            ty = box.getHeight();
        }
        at.translate(tx, ty);
        at.rotate(Math.toRadians(rotation));
        at.translate(0, box.getHeight());
        at.scale(1, -1);
        at.translate(-box.getLowerLeftX(), -box.getLowerLeftY());
        return at;
    }

    private static ImageDataDump describe(DetectorResult code, AffineTransform toPdf, PDPage page, int pageNumber,
            BufferedImage image) {
        String text;
        try {
            DecoderResult decoded = new Decoder().decode(code.getBits());
            text = decoded.getText();
        } catch (Exception e) {
            return null;   // a pattern that looked like a code but reads as none
        }
        ResultPoint[] p = code.getPoints();   // finder centres: bottom left, top left, top right
        int dimension = code.getBits().getWidth();
        double span = dimension - 7;
        double ux = (p[2].getX() - p[1].getX()) / span;
        double uy = (p[2].getY() - p[1].getY()) / span;
        double vx = (p[0].getX() - p[1].getX()) / span;
        double vy = (p[0].getY() - p[1].getY()) / span;
        double ox = p[1].getX() - 3.5 * (ux + vx);
        double oy = p[1].getY() - 3.5 * (uy + vy);
        double[][] corners = {
            {ox, oy},
            {ox + dimension * ux, oy + dimension * uy},
            {ox + dimension * vx, oy + dimension * vy},
            {ox + dimension * (ux + vx), oy + dimension * (uy + vy)},
        };
        double minX = Double.MAX_VALUE;
        double minY = Double.MAX_VALUE;
        double maxX = -Double.MAX_VALUE;
        double maxY = -Double.MAX_VALUE;
        Point2D[] pdf = new Point2D[4];
        for (int i = 0; i < 4; i++) {
            pdf[i] = toPdf.transform(new Point2D.Double(corners[i][0], corners[i][1]), null);
            minX = Math.min(minX, pdf[i].getX());
            minY = Math.min(minY, pdf[i].getY());
            maxX = Math.max(maxX, pdf[i].getX());
            maxY = Math.max(maxY, pdf[i].getY());
        }
        double angle = Math.toDegrees(Math.atan2(pdf[1].getY() - pdf[0].getY(), pdf[1].getX() - pdf[0].getX()));
        angle = Math.round(((angle % 360) + 360) % 360 * 100) / 100.0;
        if (angle >= 360) {
            angle -= 360;
        }

        ImageDataDump dump = new ImageDataDump();
        dump.Page = pageNumber;
        dump.Angle = (float) angle;
        dump.IsFullImage = false;
        dump.Identificator = text;
        dump.QRCodeRectangle.X = (float) minX;
        dump.QRCodeRectangle.Y = (float) minY;
        dump.QRCodeRectangle.Width = (float) (maxX - minX);
        dump.QRCodeRectangle.Height = (float) (maxY - minY);
        PDRectangle box = page.getCropBox();
        dump.Image.ImagePath = "page-" + pageNumber;
        dump.Image.ImageWidth = image.getWidth();
        dump.Image.ImageHeight = image.getHeight();
        dump.Image.Bounds.X = box.getLowerLeftX();
        dump.Image.Bounds.Y = box.getLowerLeftY();
        dump.Image.Bounds.Width = box.getWidth();
        dump.Image.Bounds.Height = box.getHeight();
        return dump;
    }

    private static boolean isRepeat(List<ImageDataDump> found, ImageDataDump dump) {
        for (ImageDataDump other : found) {
            RectangleF a = other.QRCodeRectangle;
            RectangleF b = dump.QRCodeRectangle;
            if (other.Page == dump.Page && other.Identificator.equals(dump.Identificator)
                    && Math.abs((a.X + a.Width / 2) - (b.X + b.Width / 2)) < a.Width / 2
                    && Math.abs((a.Y + a.Height / 2) - (b.Y + b.Height / 2)) < a.Height / 2) {
                return true;
            }
        }
        return false;
    }
}
