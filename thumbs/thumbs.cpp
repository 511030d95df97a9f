// The thumbnail pipeline grows here.
