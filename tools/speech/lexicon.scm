;; Words of the game that the voice's own lexicon lacks or says unclearly,
;; in its phone set (radio): syllables with their stress.
(lex.add.entry '("brimble" n (((b r ih m) 1) ((b ax l) 0))))
(lex.add.entry '("centred" v (((s eh n) 1) ((t er d) 0))))
;; Two number words the recogniser never heard from the voice's own
;; pronunciation, said so that it hears them. "points": the voice's oy after
;; p comes out as "l ay" (heard as "clients", "plants"); gliding from ow to iy
;; in one syllable it is heard as "points". "eighty": in two syllables the
;; voice flaps its t to a d ("edgy", "the key"); in one syllable the t stays.
(lex.add.entry '("points" n (((p ow iy n t s) 1))))
(lex.add.entry '("eighty" n (((ey t iy) 1))))
;; "six": the voice's own is heard as "thanks"; with the k s apart it is
;; heard as "six". "thousand": the voice's own is heard as "nonsense"; said
;; in one syllable ending in t, and a little slower (the phrase table), it is
;; heard as "thousand".
(lex.add.entry '("six" n (((s ih) 1) ((k s) 0))))
(lex.add.entry '("thousand" n (((th aw z ax n t) 1))))
