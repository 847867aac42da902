;; Words of the game that the voice's own lexicon lacks or says unclearly,
;; in its phone set (radio): syllables with their stress.
(lex.add.entry '("brimble" n (((b r ih m) 1) ((b ax l) 0))))
(lex.add.entry '("centred" v (((s eh n) 1) ((t er d) 0))))
