import de.bwaldvogel.mongo.MongoBackend;
import de.bwaldvogel.mongo.MongoDatabase;
import de.bwaldvogel.mongo.MongoServer;
import de.bwaldvogel.mongo.MongoVersion;
import de.bwaldvogel.mongo.backend.QueryResult;
import de.bwaldvogel.mongo.backend.h2.H2Backend;
import de.bwaldvogel.mongo.backend.memory.MemoryBackend;
import de.bwaldvogel.mongo.bson.BinData;
import de.bwaldvogel.mongo.bson.Document;
import de.bwaldvogel.mongo.exception.MongoServerError;
import de.bwaldvogel.mongo.wire.message.MongoMessage;
import de.bwaldvogel.mongo.wire.message.MongoQuery;
import io.netty.channel.Channel;
import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import java.security.SecureRandom;
import java.time.Clock;
import java.util.Base64;
import java.util.Collection;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.function.Supplier;
import javax.crypto.Mac;
import javax.crypto.SecretKeyFactory;
import javax.crypto.spec.PBEKeySpec;
import javax.crypto.spec.SecretKeySpec;

/**
 * Serves the MongoDB wire protocol on a given address and port.
 * Usage: MongoLauncher host port [h2-file]; without a file the data lives in memory.
 * The stock entry point always binds localhost:27017, which collides between parallel runs.
 * With MONGO_AUTH_USER and MONGO_AUTH_PASSWORD in the environment the server asks for that
 * password (SCRAM-SHA-256), so that clients really send the password of their connection string.
 */
public final class MongoLauncher {
    public static void main(String[] args) throws Exception {
        if (args.length < 2) {
            System.err.println("usage: MongoLauncher host port [h2-file]");
            System.exit(2);
        }
        MongoBackend backend = args.length > 2 ? new H2Backend(args[2]) : new MemoryBackend();
        String user = System.getenv("MONGO_AUTH_USER");
        String password = System.getenv("MONGO_AUTH_PASSWORD");
        if (user != null && !user.isEmpty() && password != null) {
            backend = new PasswordBackend(backend, user, password);
        }
        MongoServer server = new MongoServer(backend);
        Runtime.getRuntime().addShutdownHook(new Thread(server::shutdown));
        server.bind(args[0], Integer.parseInt(args[1]));
        System.out.println("mongo-compatible server listening on " + args[0] + ":" + args[1]);
        Thread.currentThread().join();
    }
}

/**
 * Refuses every command but the handshake until the connection has proved the password with
 * SCRAM-SHA-256 (RFC 5802, RFC 7677), as a server with authorization enabled does.
 */
final class PasswordBackend implements MongoBackend {
    private static final Set<String> OPEN_COMMANDS =
        Set.of("hello", "isMaster", "ismaster", "ping", "buildInfo", "buildinfo", "saslStart",
               "saslContinue", "endSessions");
    private static final int ITERATIONS = 4096;

    private final MongoBackend inner;
    private final String user;
    // The length MongoDB uses for SCRAM-SHA-256, which some drivers insist on.
    private final byte[] salt = new byte[28];
    private final byte[] saltedPassword;
    private final SecureRandom random = new SecureRandom();
    private final Set<Channel> proven = ConcurrentHashMap.newKeySet();
    // The first two messages of a conversation, kept until the client's proof arrives.
    private final Map<Channel, String[]> conversations = new ConcurrentHashMap<>();

    PasswordBackend(MongoBackend inner, String user, String password) throws Exception {
        this.inner = inner;
        this.user = user;
        random.nextBytes(salt);
        PBEKeySpec spec = new PBEKeySpec(password.toCharArray(), salt, ITERATIONS, 256);
        saltedPassword = SecretKeyFactory.getInstance("PBKDF2WithHmacSHA256")
            .generateSecret(spec).getEncoded();
    }

    @Override
    public Document handleMessage(MongoMessage message) {
        Document body = message.getDocument();
        return answer(message.getChannel(), body.keySet().iterator().next(), body,
                      () -> inner.handleMessage(message));
    }

    @Override
    public Document handleCommand(Channel channel, String database, String command, Document query) {
        return answer(channel, command, query,
                      () -> inner.handleCommand(channel, database, command, query));
    }

    @Override
    public QueryResult handleQuery(MongoQuery query) {
        requireProof(query.getChannel(), "find");
        return inner.handleQuery(query);
    }

    private Document answer(Channel channel, String command, Document body, Supplier<Document> next) {
        switch (command) {
            case "saslStart":
                return start(channel, body);
            case "saslContinue":
                return proceed(channel, body);
            case "hello":
            case "isMaster":
            case "ismaster": {
                Document reply = next.get();
                if (body.containsKey("saslSupportedMechs")) {
                    reply.put("saslSupportedMechs", List.of("SCRAM-SHA-256"));
                }
                return reply;
            }
            default:
                requireProof(channel, command);
                return next.get();
        }
    }

    private void requireProof(Channel channel, String command) {
        if (!proven.contains(channel) && !OPEN_COMMANDS.contains(command)) {
            throw new MongoServerError(13, "Unauthorized",
                                       "command " + command + " requires authentication");
        }
    }

    private Document start(Channel channel, Document body) {
        if (!"SCRAM-SHA-256".equals(body.get("mechanism"))) {
            throw failed();
        }
        String clientFirst = payload(body);
        if (!clientFirst.startsWith("n,,")) {
            throw failed();
        }
        String clientFirstBare = clientFirst.substring(3);
        Map<String, String> fields = fields(clientFirstBare);
        String name = fields.getOrDefault("n", "").replace("=2C", ",").replace("=3D", "=");
        if (!user.equals(name) || !fields.containsKey("r")) {
            throw failed();
        }
        byte[] nonce = new byte[18];
        random.nextBytes(nonce);
        String serverFirst = "r=" + fields.get("r") + Base64.getEncoder().encodeToString(nonce)
            + ",s=" + Base64.getEncoder().encodeToString(salt) + ",i=" + ITERATIONS;
        conversations.put(channel, new String[] {clientFirstBare, serverFirst});
        return reply(false, serverFirst);
    }

    private Document proceed(Channel channel, Document body) {
        String[] conversation = conversations.remove(channel);
        if (conversation == null) {
            // The empty closing step of clients that expect one more round.
            if (proven.contains(channel)) {
                return reply(true, "");
            }
            throw failed();
        }
        String clientFinal = payload(body);
        int proofAt = clientFinal.lastIndexOf(",p=");
        if (proofAt < 0) {
            throw failed();
        }
        String withoutProof = clientFinal.substring(0, proofAt);
        String serverNonce = fields(conversation[1]).get("r");
        if (!serverNonce.equals(fields(withoutProof).get("r"))) {
            throw failed();
        }
        byte[] proof = Base64.getDecoder().decode(clientFinal.substring(proofAt + 3));
        String authMessage = conversation[0] + "," + conversation[1] + "," + withoutProof;
        byte[] clientKey = hmac(saltedPassword, "Client Key");
        byte[] storedKey = sha256(clientKey);
        byte[] clientSignature = hmac(storedKey, authMessage);
        if (proof.length != clientSignature.length) {
            throw failed();
        }
        byte[] recovered = new byte[proof.length];
        for (int i = 0; i < proof.length; i++) {
            recovered[i] = (byte) (proof[i] ^ clientSignature[i]);
        }
        if (!MessageDigest.isEqual(sha256(recovered), storedKey)) {
            throw failed();
        }
        proven.add(channel);
        byte[] serverSignature = hmac(hmac(saltedPassword, "Server Key"), authMessage);
        return reply(true, "v=" + Base64.getEncoder().encodeToString(serverSignature));
    }

    private static MongoServerError failed() {
        return new MongoServerError(18, "AuthenticationFailed", "Authentication failed.");
    }

    private static String payload(Document body) {
        Object value = body.get("payload");
        if (value instanceof BinData) {
            return new String(((BinData) value).getData(), StandardCharsets.UTF_8);
        }
        if (value instanceof byte[]) {
            return new String((byte[]) value, StandardCharsets.UTF_8);
        }
        throw failed();
    }

    private static Map<String, String> fields(String message) {
        Map<String, String> out = new java.util.HashMap<>();
        for (String part : message.split(",")) {
            int eq = part.indexOf('=');
            if (eq > 0) {
                out.putIfAbsent(part.substring(0, eq), part.substring(eq + 1));
            }
        }
        return out;
    }

    private static Document reply(boolean done, String payload) {
        Document reply = new Document();
        reply.put("conversationId", 1);
        reply.put("done", done);
        reply.put("payload", new BinData(payload.getBytes(StandardCharsets.UTF_8)));
        reply.put("ok", 1.0);
        return reply;
    }

    private static byte[] hmac(byte[] key, String text) {
        try {
            Mac mac = Mac.getInstance("HmacSHA256");
            mac.init(new SecretKeySpec(key, "HmacSHA256"));
            return mac.doFinal(text.getBytes(StandardCharsets.UTF_8));
        } catch (Exception e) {
            throw new IllegalStateException(e);
        }
    }

    private static byte[] sha256(byte[] data) {
        try {
            return MessageDigest.getInstance("SHA-256").digest(data);
        } catch (Exception e) {
            throw new IllegalStateException(e);
        }
    }

    @Override
    public void handleClose(Channel channel) {
        proven.remove(channel);
        conversations.remove(channel);
        inner.handleClose(channel);
    }

    @Override
    public void dropDatabase(String database) {
        inner.dropDatabase(database);
    }

    @Override
    public Collection<Document> getCurrentOperations(MongoQuery query) {
        return inner.getCurrentOperations(query);
    }

    @Override
    public Document getServerStatus() {
        return inner.getServerStatus();
    }

    @Override
    public void close() {
        inner.close();
    }

    @Override
    public void closeCursors(List<Long> cursorIds) {
        inner.closeCursors(cursorIds);
    }

    @Override
    public Clock getClock() {
        return inner.getClock();
    }

    @Override
    public void enableOplog() {
        inner.enableOplog();
    }

    @Override
    public void disableOplog() {
        inner.disableOplog();
    }

    @Override
    public MongoDatabase resolveDatabase(String database) {
        return inner.resolveDatabase(database);
    }

    @Override
    public MongoBackend version(MongoVersion version) {
        inner.version(version);
        return this;
    }
}
