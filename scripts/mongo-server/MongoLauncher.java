import de.bwaldvogel.mongo.MongoBackend;
import de.bwaldvogel.mongo.MongoServer;
import de.bwaldvogel.mongo.backend.h2.H2Backend;
import de.bwaldvogel.mongo.backend.memory.MemoryBackend;

/**
 * Serves the MongoDB wire protocol on a given address and port.
 * Usage: MongoLauncher host port [h2-file]; without a file the data lives in memory.
 * The stock entry point always binds localhost:27017, which collides between parallel runs.
 */
public final class MongoLauncher {
    public static void main(String[] args) throws Exception {
        if (args.length < 2) {
            System.err.println("usage: MongoLauncher host port [h2-file]");
            System.exit(2);
        }
        MongoBackend backend = args.length > 2 ? new H2Backend(args[2]) : new MemoryBackend();
        MongoServer server = new MongoServer(backend);
        Runtime.getRuntime().addShutdownHook(new Thread(server::shutdown));
        server.bind(args[0], Integer.parseInt(args[1]));
        System.out.println("mongo-compatible server listening on " + args[0] + ":" + args[1]);
        Thread.currentThread().join();
    }
}
