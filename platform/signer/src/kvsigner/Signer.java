package kvsigner;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.math.BigInteger;
import java.net.HttpURLConnection;
import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import java.security.SecureRandom;
import java.security.cert.X509Certificate;
import java.util.ArrayList;
import java.util.Base64;
import java.util.Calendar;
import java.util.Collections;
import java.util.List;

import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDPageContentStream;
import org.apache.pdfbox.pdmodel.PDResources;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.apache.pdfbox.pdmodel.font.PDType1Font;
import org.apache.pdfbox.pdmodel.graphics.form.PDFormXObject;
import org.apache.pdfbox.pdmodel.graphics.image.PDImageXObject;
import org.apache.pdfbox.pdmodel.interactive.annotation.PDAnnotationWidget;
import org.apache.pdfbox.pdmodel.interactive.annotation.PDAppearanceDictionary;
import org.apache.pdfbox.pdmodel.interactive.annotation.PDAppearanceStream;
import org.apache.pdfbox.pdmodel.interactive.digitalsignature.PDSignature;
import org.apache.pdfbox.pdmodel.interactive.digitalsignature.SignatureOptions;
import org.apache.pdfbox.pdmodel.interactive.form.PDAcroForm;
import org.apache.pdfbox.pdmodel.interactive.form.PDSignatureField;
import org.bouncycastle.asn1.ASN1Encodable;
import org.bouncycastle.asn1.ASN1EncodableVector;
import org.bouncycastle.asn1.ASN1Primitive;
import org.bouncycastle.asn1.DERSet;
import org.bouncycastle.asn1.cms.Attribute;
import org.bouncycastle.asn1.cms.AttributeTable;
import org.bouncycastle.asn1.pkcs.PKCSObjectIdentifiers;
import org.bouncycastle.cert.X509CertificateHolder;
import org.bouncycastle.cert.jcajce.JcaCertStore;
import org.bouncycastle.cms.CMSProcessableByteArray;
import org.bouncycastle.cms.CMSSignedData;
import org.bouncycastle.cms.CMSSignedDataGenerator;
import org.bouncycastle.cms.SignerInformation;
import org.bouncycastle.cms.SignerInformationStore;
import org.bouncycastle.cms.jcajce.JcaSignerInfoGeneratorBuilder;
import org.bouncycastle.cms.jcajce.JcaSimpleSignerInfoVerifierBuilder;
import org.bouncycastle.operator.ContentSigner;
import org.bouncycastle.operator.jcajce.JcaContentSignerBuilder;
import org.bouncycastle.operator.jcajce.JcaDigestCalculatorProviderBuilder;
import org.bouncycastle.tsp.TSPAlgorithms;
import org.bouncycastle.tsp.TimeStampRequest;
import org.bouncycastle.tsp.TimeStampRequestGenerator;
import org.bouncycastle.tsp.TimeStampResponse;
import org.bouncycastle.tsp.TimeStampToken;

// The "sign" task: every document signed into the output folder, checked
// after writing, one result line each.
final class Signer {
    private final Task task;
    private final PrintStream out;
    private PersonalStore.Identity identity;
    private String identityError;

    Signer(Task task, PrintStream out) {
        this.task = task;
        this.out = out;
    }

    // True when every document was signed or had been signed before.
    boolean run() {
        try {
            identity = PersonalStore.find(task.thumbprint);
            if (identity == null) {
                identityError = "certificate not found";
            }
        } catch (Exception e) {
            identityError = clean(e.getMessage());
        }
        boolean all = true;
        for (Task.Document d : task.documents) {
            out.println("========== Processing: " + Task.text(d.input) + " ==========");
            all &= signOne(d);
        }
        return all;
    }

    private boolean signOne(Task.Document d) {
        File input = new File(Task.text(d.input));
        File output = outputFile(d, input);
        try (PDDocument document = PDDocument.load(input)) {
            if (!document.getSignatureDictionaries().isEmpty()) {
                out.println("Error: The file is already signed: " + input.getPath());
                return true;
            }
            if (identity == null) {
                out.println("Error during the signing process: " + identityError);
                return false;
            }
            ByteArrayOutputStream signed = new ByteArrayOutputStream();
            sign(document, d, signed);
            try (OutputStream file = new FileOutputStream(output)) {
                file.write(signed.toByteArray());
            } catch (IOException e) {
                out.println("Error: Access denied for output file: " + output.getPath() + ": " + clean(e.getMessage()));
                return false;
            }
        } catch (Exception e) {
            out.println("Error during the signing process: " + clean(describe(e)));
            return false;
        }
        try {
            validate(output);
        } catch (Exception e) {
            out.println("Error during the signing process: validation failed " + clean(describe(e)));
            return false;
        }
        out.println("Signed and validated file at: " + output.getPath());
        return true;
    }

    private static File outputFile(Task.Document d, File input) {
        String folder = Task.text(d.output);
        if (folder.isEmpty()) {
            String name = input.getName().replaceAll("(?i)\\.pdf$", "");
            return new File(input.getParentFile(), name + "_signed.pdf");
        }
        return new File(folder, input.getName());
    }

    private static String describe(Exception e) {
        return e.getMessage() != null ? e.getMessage() : e.getClass().getSimpleName();
    }

    // Result lines split path and detail at their last colon.
    private static String clean(String text) {
        return text == null ? "" : text.replace(':', ' ').replace('\n', ' ').replace('\r', ' ').trim();
    }

    private void sign(PDDocument document, Task.Document d, OutputStream target) throws Exception {
        PDSignature signature = new PDSignature();
        signature.setFilter(PDSignature.FILTER_ADOBE_PPKLITE);
        signature.setSubFilter(PDSignature.SUBFILTER_ADBE_PKCS7_DETACHED);
        signature.setName(commonName(identity.certificate));
        signature.setReason(Task.text(task.reason));
        signature.setLocation(Task.text(task.location));
        signature.setContactInfo(Task.text(task.contact));
        signature.setSignDate(Calendar.getInstance());

        SignatureOptions options = new SignatureOptions();
        options.setPreferredSignatureSize(Task.text(task.tsa).isEmpty() ? 16384 : 32768);
        boolean visible = d.page >= 1 && d.page <= document.getNumberOfPages() && d.rect != null
                && d.rect.width > 0 && d.rect.height > 0;
        if (visible) {
            options.setVisualSignature(visualTemplate(document, d, signature));
            options.setPage(d.page - 1);
        }
        document.addSignature(signature, this::cms, options);
        document.saveIncremental(target);
        options.close();
    }

    private byte[] cms(InputStream content) throws IOException {
        try {
            X509Certificate cert = identity.certificate;
            String algorithm = identity.key.getAlgorithm().equals("EC") ? "SHA256withECDSA" : "SHA256withRSA";
            ContentSigner signer = new JcaContentSignerBuilder(algorithm).build(identity.key);
            CMSSignedDataGenerator generator = new CMSSignedDataGenerator();
            generator.addSignerInfoGenerator(new JcaSignerInfoGeneratorBuilder(
                    new JcaDigestCalculatorProviderBuilder().build()).build(signer, cert));
            generator.addCertificates(new JcaCertStore(Collections.singletonList(cert)));
            CMSSignedData data = generator.generate(new CMSProcessableByteArray(content.readAllBytes()), false);
            if (!Task.text(task.tsa).isEmpty()) {
                data = withTimeStamp(data);
            }
            return data.getEncoded("DER");
        } catch (IOException e) {
            throw e;
        } catch (Exception e) {
            throw new IOException(e.getMessage(), e);
        }
    }

    private CMSSignedData withTimeStamp(CMSSignedData data) throws Exception {
        List<SignerInformation> stamped = new ArrayList<>();
        for (SignerInformation info : data.getSignerInfos().getSigners()) {
            byte[] digest = MessageDigest.getInstance("SHA-256").digest(info.getSignature());
            TimeStampToken token = requestStamp(digest);
            AttributeTable unsigned = info.getUnsignedAttributes();
            ASN1EncodableVector vector = unsigned == null ? new ASN1EncodableVector() : unsigned.toASN1EncodableVector();
            vector.add(new Attribute(PKCSObjectIdentifiers.id_aa_signatureTimeStampToken,
                    new DERSet(ASN1Primitive.fromByteArray(token.getEncoded()))));
            stamped.add(SignerInformation.replaceUnsignedAttributes(info, new AttributeTable(vector)));
        }
        return CMSSignedData.replaceSigners(data, new SignerInformationStore(stamped));
    }

    private TimeStampToken requestStamp(byte[] digest) throws Exception {
        TimeStampRequestGenerator generator = new TimeStampRequestGenerator();
        generator.setCertReq(true);
        TimeStampRequest request = generator.generate(TSPAlgorithms.SHA256, digest,
                BigInteger.valueOf(new SecureRandom().nextLong() & Long.MAX_VALUE));
        byte[] body = request.getEncoded();
        HttpURLConnection connection = (HttpURLConnection) new URL(task.tsa).openConnection();
        connection.setConnectTimeout(15000);
        connection.setReadTimeout(30000);
        connection.setDoOutput(true);
        connection.setRequestMethod("POST");
        connection.setRequestProperty("Content-Type", "application/timestamp-query");
        if (!Task.text(task.tsaUser).isEmpty()) {
            String pair = task.tsaUser + ":" + Task.text(task.tsaPass);
            connection.setRequestProperty("Authorization",
                    "Basic " + Base64.getEncoder().encodeToString(pair.getBytes(StandardCharsets.UTF_8)));
        }
        try (OutputStream o = connection.getOutputStream()) {
            o.write(body);
        }
        if (connection.getResponseCode() != 200) {
            throw new IOException("time-stamp server answered " + connection.getResponseCode());
        }
        byte[] answer;
        try (InputStream in = connection.getInputStream()) {
            answer = in.readAllBytes();
        }
        TimeStampResponse response = new TimeStampResponse(answer);
        response.validate(request);
        if (response.getTimeStampToken() == null) {
            throw new IOException("time-stamp server gave no stamp, status " + response.getStatus());
        }
        return response.getTimeStampToken();
    }

    private InputStream visualTemplate(PDDocument source, Task.Document d, PDSignature signature) throws Exception {
        PDPage sourcePage = source.getPage(d.page - 1);
        PDRectangle rect = new PDRectangle((float) d.rect.x, (float) d.rect.y, (float) d.rect.width,
                (float) d.rect.height);
        try (PDDocument template = new PDDocument()) {
            PDPage page = new PDPage(sourcePage.getMediaBox());
            page.setRotation(sourcePage.getRotation());
            template.addPage(page);
            PDAcroForm form = new PDAcroForm(template);
            template.getDocumentCatalog().setAcroForm(form);
            PDSignatureField field = new PDSignatureField(form);
            PDAnnotationWidget widget = field.getWidgets().get(0);
            form.setSignaturesExist(true);
            form.setAppendOnly(true);
            form.getCOSObject().setDirect(true);
            form.getFields().add(field);
            widget.setRectangle(rect);

            // Drawn turned like its code: the turned box fills the code's
            // bounding box, which the viewer fits to the widget.
            int turn = ((d.angle % 360) + 360) % 360;
            double radians = Math.toRadians(turn);
            float w = rect.getWidth();
            float h = rect.getHeight();
            PDRectangle bbox;
            if (turn % 180 == 0) {
                bbox = new PDRectangle(w, h);
            } else if (turn % 90 == 0) {
                bbox = new PDRectangle(h, w);
            } else {
                float side = (float) (Math.min(w, h) / (Math.abs(Math.cos(radians)) + Math.abs(Math.sin(radians))));
                bbox = new PDRectangle(side, side);
            }
            PDFormXObject appearance = new PDFormXObject(template);
            appearance.setResources(new PDResources());
            appearance.setBBox(bbox);
            if (turn != 0) {
                appearance.setMatrix(java.awt.geom.AffineTransform.getRotateInstance(radians));
            }
            PDAppearanceStream stream = new PDAppearanceStream(appearance.getCOSObject());
            try (PDPageContentStream cs = new PDPageContentStream(template, stream)) {
                // The signature takes the place of the code it was found at.
                cs.setNonStrokingColor(1f);
                cs.addRect(0, 0, bbox.getWidth(), bbox.getHeight());
                cs.fill();
                cs.setNonStrokingColor(0f);
                File image = new File(Task.text(task.image));
                if (!Task.text(task.image).isEmpty() && image.isFile()) {
                    PDImageXObject picture = PDImageXObject.createFromFileByExtension(image, template);
                    cs.drawImage(picture, 0, 0, bbox.getWidth(), bbox.getHeight());
                }
                if (task.toIncludeSignature) {
                    float size = Math.max(4f, Math.min(9f, bbox.getHeight() / 5f));
                    cs.beginText();
                    cs.setFont(PDType1Font.HELVETICA, size);
                    cs.setLeading(size * 1.2f);
                    cs.newLineAtOffset(2, bbox.getHeight() - size - 1);
                    cs.showText(latin("Signed by " + Task.text(signature.getName())));
                    cs.newLine();
                    cs.showText(latin(String.format("%tF %<tT", signature.getSignDate())));
                    if (!Task.text(task.reason).isEmpty()) {
                        cs.newLine();
                        cs.showText(latin(task.reason));
                    }
                    cs.endText();
                }
            }
            PDAppearanceDictionary dictionary = new PDAppearanceDictionary();
            dictionary.getCOSObject().setDirect(true);
            dictionary.setNormalAppearance(stream);
            widget.setAppearance(dictionary);
            page.getAnnotations().add(widget);
            widget.setPage(page);
            ByteArrayOutputStream bytes = new ByteArrayOutputStream();
            template.save(bytes);
            return new ByteArrayInputStream(bytes.toByteArray());
        }
    }

    // The standard font has no glyphs beyond Latin-1.
    private static String latin(String text) {
        StringBuilder b = new StringBuilder();
        for (char c : text.toCharArray()) {
            b.append(c >= 32 && c < 256 ? c : '?');
        }
        return b.toString();
    }

    private static String commonName(X509Certificate cert) {
        String dn = cert.getSubjectX500Principal().getName();
        for (String part : dn.split(",")) {
            if (part.trim().startsWith("CN=")) {
                return part.trim().substring(3);
            }
        }
        return dn;
    }

    static void validate(File file) throws Exception {
        byte[] bytes = java.nio.file.Files.readAllBytes(file.toPath());
        try (PDDocument document = PDDocument.load(bytes)) {
            List<PDSignature> signatures = document.getSignatureDictionaries();
            if (signatures.isEmpty()) {
                throw new IOException("no signature in the written file");
            }
            PDSignature signature = signatures.get(signatures.size() - 1);
            byte[] content = signature.getSignedContent(bytes);
            CMSSignedData data = new CMSSignedData(new CMSProcessableByteArray(content), signature.getContents(bytes));
            for (SignerInformation info : data.getSignerInfos().getSigners()) {
                @SuppressWarnings("unchecked")
                java.util.Collection<X509CertificateHolder> matches = data.getCertificates().getMatches(info.getSID());
                if (matches.isEmpty()) {
                    throw new IOException("the signer's certificate is missing");
                }
                X509CertificateHolder holder = matches.iterator().next();
                if (!info.verify(new JcaSimpleSignerInfoVerifierBuilder().build(holder))) {
                    throw new IOException("the signature does not verify");
                }
            }
        }
    }
}
