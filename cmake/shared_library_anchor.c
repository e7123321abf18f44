/* Gives library targets whose code comes from elsewhere (or not yet) a source of their own. */
