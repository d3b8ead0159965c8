package kvsigner;

import java.io.File;
import java.io.FileInputStream;
import java.io.FileReader;
import java.io.InputStream;
import java.nio.file.Files;
import java.security.KeyStore;
import java.security.MessageDigest;
import java.security.PrivateKey;
import java.security.PublicKey;
import java.security.cert.Certificate;
import java.security.cert.CertificateFactory;
import java.security.cert.X509Certificate;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Enumeration;
import java.util.HexFormat;
import java.util.List;

import org.bouncycastle.asn1.pkcs.PrivateKeyInfo;
import org.bouncycastle.cert.X509CertificateHolder;
import org.bouncycastle.cert.jcajce.JcaX509CertificateConverter;
import org.bouncycastle.openssl.PEMKeyPair;
import org.bouncycastle.openssl.PEMParser;
import org.bouncycastle.openssl.jcajce.JcaPEMKeyConverter;

// The user's personal store as the framework keeps it: PEM files under
// <product root>/certstores/MY, a key in the certificate's own file, in
// <name>.key beside it, or in <name>.p12 / <name>.pfx without a password.
final class PersonalStore {
    static final class Identity {
        X509Certificate certificate;
        PrivateKey key;
    }

    private PersonalStore() {
    }

    static File folder() {
        String root = System.getenv("KORVEL_ROOT");
        if (root == null || root.isEmpty()) {
            String xdg = System.getenv("XDG_DATA_HOME");
            root = (xdg != null && !xdg.isEmpty()) ? xdg + "/korvel"
                    : System.getProperty("user.home") + "/.local/share/korvel";
        }
        return new File(root, "certstores/MY");
    }

    static String thumbprint(X509Certificate c) throws Exception {
        return HexFormat.of().formatHex(MessageDigest.getInstance("SHA-1").digest(c.getEncoded()));
    }

    static Identity find(String thumbprint) throws Exception {
        File[] files = folder().listFiles();
        if (files == null || thumbprint == null || thumbprint.isEmpty()) {
            return null;
        }
        Arrays.sort(files);
        for (File f : files) {
            if (!f.isFile()) {
                continue;
            }
            List<X509Certificate> certs = new ArrayList<>();
            List<PrivateKey> keys = new ArrayList<>();
            String name = f.getName();
            if (name.endsWith(".pem") || name.endsWith(".crt")) {
                readPem(f, certs, keys);
            } else {
                continue;
            }
            for (X509Certificate c : certs) {
                if (!thumbprint(c).equalsIgnoreCase(thumbprint)) {
                    continue;
                }
                String base = f.getPath().replaceAll("\\.[^./]*$", "");
                addKeyFile(new File(base + ".key"), keys);
                addPkcs12(new File(base + ".p12"), keys);
                addPkcs12(new File(base + ".pfx"), keys);
                for (PrivateKey k : keys) {
                    if (matches(c.getPublicKey(), k)) {
                        Identity id = new Identity();
                        id.certificate = c;
                        id.key = k;
                        return id;
                    }
                }
                throw new IllegalStateException("the certificate has no private key");
            }
        }
        return null;
    }

    private static void readPem(File f, List<X509Certificate> certs, List<PrivateKey> keys) {
        try (PEMParser parser = new PEMParser(new FileReader(f))) {
            JcaPEMKeyConverter keyConverter = new JcaPEMKeyConverter();
            JcaX509CertificateConverter certConverter = new JcaX509CertificateConverter();
            Object o;
            while ((o = parser.readObject()) != null) {
                if (o instanceof X509CertificateHolder) {
                    certs.add(certConverter.getCertificate((X509CertificateHolder) o));
                } else if (o instanceof PEMKeyPair) {
                    keys.add(keyConverter.getKeyPair((PEMKeyPair) o).getPrivate());
                } else if (o instanceof PrivateKeyInfo) {
                    keys.add(keyConverter.getPrivateKey((PrivateKeyInfo) o));
                }
            }
        } catch (Exception e) {
            // an unreadable file holds nothing of use
        }
    }

    private static void addKeyFile(File f, List<PrivateKey> keys) {
        if (!f.isFile()) {
            return;
        }
        List<X509Certificate> ignored = new ArrayList<>();
        int before = keys.size();
        readPem(f, ignored, keys);
        if (keys.size() == before) {
            try {
                keys.add(new JcaPEMKeyConverter().getPrivateKey(
                        PrivateKeyInfo.getInstance(Files.readAllBytes(f.toPath()))));
            } catch (Exception e) {
                // neither PEM nor DER
            }
        }
    }

    private static void addPkcs12(File f, List<PrivateKey> keys) {
        if (!f.isFile()) {
            return;
        }
        try (InputStream in = new FileInputStream(f)) {
            KeyStore store = KeyStore.getInstance("PKCS12");
            store.load(in, new char[0]);
            for (Enumeration<String> e = store.aliases(); e.hasMoreElements();) {
                String alias = e.nextElement();
                if (store.isKeyEntry(alias)) {
                    keys.add((PrivateKey) store.getKey(alias, new char[0]));
                }
            }
        } catch (Exception e) {
            // protected by a password we do not have
        }
    }

    private static boolean matches(PublicKey pub, PrivateKey key) {
        try {
            java.security.Signature s = java.security.Signature.getInstance(
                    key.getAlgorithm().equals("EC") ? "SHA256withECDSA" : "SHA256with" + key.getAlgorithm());
            byte[] probe = "kvsigner".getBytes();
            s.initSign(key);
            s.update(probe);
            byte[] sig = s.sign();
            s.initVerify(pub);
            s.update(probe);
            return s.verify(sig);
        } catch (Exception e) {
            return false;
        }
    }

    static X509Certificate parse(byte[] der) throws Exception {
        Certificate c = CertificateFactory.getInstance("X.509").generateCertificate(new java.io.ByteArrayInputStream(der));
        return (X509Certificate) c;
    }
}
